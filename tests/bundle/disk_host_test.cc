// Files read from disk come back byte for byte, whatever their size against
// the buffer first sized for them, read in one go or in pieces side by side;
// what is written in many parts at once arrives in order, whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string_view>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include "bundle/host.h"

#include "test_support.h"

namespace skev::bundle {
namespace {

using namespace std::string_literals;

TEST(DiskHost, ReadsEveryByteOfAFile) {
  skev::testing::ScratchDir dir;
  std::mt19937 random(7);
  std::string big(3 << 20, '\0');
  for (char& c : big)
    c = static_cast<char>(random());
  const std::string cases[] = {
      "", "x", "a\r\nb\0c"s, big, big.substr(0, 2 << 20), big + big.substr(5, (2 << 20) + 4099)};
  // Read in one go, and in pieces side by side wherever the CPUs allow.
  DiskHost one_go(SIZE_MAX), side_by_side(1), host;
  for (DiskHost* reader : {&one_go, &side_by_side, &host}) {
    for (const auto& bytes : cases) {
      skev::testing::write_bytes("file", bytes);
      FileBytes read;
      std::string why;
      ASSERT_TRUE(reader->read("file", read, why)) << bytes.size() << ": " << why;
      EXPECT_TRUE(read.view() == bytes) << "a file of " << bytes.size() << " bytes";
    }
  }
  FileBytes read;
  std::string why;
  EXPECT_FALSE(host.read("missing", read, why));
  EXPECT_EQ(why, "no such file");
  EXPECT_FALSE(host.read(".", read, why));
  EXPECT_EQ(why, "is a directory");
}

// Parts of every size, empty ones among them, one longer than a gathered
// write takes, and more of them than one gathered write takes.
struct ManyParts {
  std::vector<std::string> parts;
  std::vector<std::string_view> views;
  std::string whole;  // all of them in order

  ManyParts() {
    std::mt19937 random(11);
    for (int i = 0; i < 3000; ++i) {
      std::size_t size = random() % 4 == 0 ? 0 : random() % (i % 100 == 0 ? 300000 : 50);
      if (i == 1500) size = 3 << 20;
      std::string part(size, '\0');
      for (char& c : part)
        c = static_cast<char>(random());
      whole += part;
      parts.push_back(std::move(part));
    }
    views.assign(parts.begin(), parts.end());
  }
};

TEST(DiskHost, WritesManyPartsInOrder) {
  skev::testing::ScratchDir dir;
  const ManyParts many;
  const auto& views = many.views;
  DiskHost host;
  std::string why;
  auto file = host.create("out.pov", why);
  ASSERT_NE(file, nullptr) << why;
  file->write("head:");
  file->write_many(views.data(), views.size());
  file->write_many(views.data(), 0);
  ASSERT_TRUE(file->commit(why)) << why;
  EXPECT_TRUE(skev::testing::read_bytes("out.pov") == "head:" + many.whole);
  // One never committed leaves nothing behind.
  file = host.create("gone.pov", why);
  ASSERT_NE(file, nullptr) << why;
  file->write_many(views.data(), views.size());
  file.reset();
  EXPECT_FALSE(skev::testing::read_bytes("gone.pov").has_value());
  EXPECT_FALSE(skev::testing::read_bytes("gone.pov.skev-bundle-tmp").has_value());
}

#if !defined(_WIN32)
// A device named as the output is written into, never replaced by the
// file that an output is otherwise renamed from.
TEST(DiskHost, WritesIntoADeviceInPlace) {
  DiskHost host;
  const struct {
    const char* path;
    bool written;
  } cases[] = {{"/dev/null", true}, {"/dev/full", false}};
  for (const auto& c : cases) {
    if (::access(c.path, W_OK) != 0) continue;
    std::string why;
    auto file = host.create(c.path, why);
    ASSERT_NE(file, nullptr) << c.path << ": " << why;
    file->write("bytes");
    EXPECT_EQ(file->commit(why), c.written) << c.path << ": " << why;
    EXPECT_TRUE(std::filesystem::is_character_file(c.path)) << c.path;
    EXPECT_FALSE(std::filesystem::exists(std::string(c.path) + ".skev-bundle-tmp")) << c.path;
  }
}

// Standard output pointed at `path` for the length of `body`.
template <typename Body>
void with_standard_output(const char* path, Body body) {
  std::fflush(stdout);
  const int kept = ::dup(STDOUT_FILENO);
  const int target = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  ASSERT_GE(kept, 0);
  ASSERT_GE(target, 0);
  ::dup2(target, STDOUT_FILENO);
  ::close(target);
  body();
  ::dup2(kept, STDOUT_FILENO);
  ::close(kept);
}

TEST(StandardOutput, WritesManyPartsInOrderOrSaysItFailed) {
  skev::testing::ScratchDir dir;
  const ManyParts many;
  const auto& views = many.views;
  bool ok = false;
  with_standard_output("console.out", [&] {
    StandardOutput out;
    out.write("head:");
    out.write_many(views.data(), views.size());
    ok = out.ok();
  });
  EXPECT_TRUE(ok);
  EXPECT_TRUE(skev::testing::read_bytes("console.out") == "head:" + many.whole);
  // A device that takes nothing: the first write fails, and so does the
  // output from then on.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  bool first = true, after = true;
  with_standard_output("/dev/full", [&] {
    StandardOutput out;
    out.write_many(views.data(), views.size());
    first = out.ok();
    out.write("more");
    after = out.ok();
  });
  EXPECT_FALSE(first);
  EXPECT_FALSE(after);
}
#endif

}  // namespace
}  // namespace skev::bundle
