// Files read from disk come back byte for byte, whatever their size against
// the buffer first sized for them, read in one go or in pieces side by side.
#include <gtest/gtest.h>

#include <random>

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

}  // namespace
}  // namespace skev::bundle
