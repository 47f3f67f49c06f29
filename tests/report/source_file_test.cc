// A file as the report holds it, one run of bytes with line starts, against
// the plain way: every line of skev's channel as a string of its own.
#include "report/source_file.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "channel/channel.h"
#include "test_support.h"

namespace skev::report {
namespace {

using skev::testing::ScratchDir;
using skev::testing::TestHost;
using skev::testing::write_bytes;

TEST(SourceFile, HoldsTheChannelsLinesExactly) {
  std::mt19937 random(11);
  // Empty lines, lone LF and CR, byte 0, a byte 26 that ends the data, and
  // lines that straddle the channel's buffer.
  const std::string alphabet = std::string("ab #\r\n\r\n\r\n ") + '\0' + '\x1a';
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    ScratchDir dir;
    std::string bytes(random() % 400, 'x');
    for (char& c : bytes)
      c = random() % 4 == 0 ? alphabet[random() % alphabet.size()] : 'a' + random() % 3;
    write_bytes("f.inc", bytes);
    TestHost host({});
    Channels channels(host, 16);
    std::vector<std::string> plain;
    SourceFile file;
    channels.open_channel("F.INC", kReadChannel, ChannelMode::Input);
    while (!channels.at_end(kReadChannel)) {
      const TextView line = channels.read_line(kReadChannel);
      plain.emplace_back(line);
      file.add_line(line);
    }
    channels.close_channel(kReadChannel);
    ASSERT_EQ(file.line_count(), static_cast<int>(plain.size()));
    std::int64_t size = 0;
    for (int number = 1; number <= file.line_count(); ++number) {
      EXPECT_EQ(file.line(number), plain[number - 1]) << number;
      size += static_cast<std::int64_t>(plain[number - 1].size());
    }
    EXPECT_EQ(file.size(), size);
  }
}

TEST(SourceFile, KnowsItsInertLines) {
  const std::vector<std::string> lines = {"",    "  <1.5, -2, 3>,", "1e5", "/", "a", "*/ 1,", "{",
                                          "2 }", "\"x\" 1",         "#end"};
  SourceFile file;
  for (const std::string& line : lines)
    file.add_line(line);
  for (int number = 1; number <= file.line_count(); ++number) {
    for (bool in_comment : {false, true})
      EXPECT_EQ(file.inert(number, in_comment), inert_line(lines[number - 1], in_comment))
          << lines[number - 1] << " " << in_comment;
  }
}

TEST(SourceFile, ShownPathsAreRelativeBelowTheCurrentDirectory) {
  ScratchDir dir;
  const struct {
    std::string absolute;
    std::string shown;
  } cases[] = {
      {dir.path() + "/Room.pov", "Room.pov"},
      {dir.path() + "/sub/a.inc", "sub/a.inc"},
      {dir.path() + "x/a.inc", dir.path() + "x/a.inc"},  // a sibling, not below
      {"/usr/share/povray-3.7/include/colors.inc", "/usr/share/povray-3.7/include/colors.inc"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shown_path(c.absolute), c.shown) << c.absolute;
}

}  // namespace
}  // namespace skev::report
