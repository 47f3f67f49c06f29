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

using skev::testing::for_each_scan_form;
using skev::testing::ScratchDir;
using skev::testing::TestHost;
using skev::testing::write_bytes;

// Reads `bytes` as "f.inc" through a channel with a buffer of `buffer`
// bytes, line by line and with runs of lines taken in one piece in each form
// of the scan, and expects the same lines and traits of both.
void expect_runs_read_as_lines(const std::string& bytes, std::size_t buffer) {
  ScratchDir dir;
  write_bytes("f.inc", bytes);
  TestHost host({});
  Channels channels(host, buffer);
  std::vector<std::string> plain;
  SourceFile file;
  channels.open_channel("F.INC", kReadChannel, ChannelMode::Input);
  while (!channels.at_end(kReadChannel)) {
    const TextView line = channels.read_line(kReadChannel);
    plain.emplace_back(line);
    file.add_line(line);
  }
  channels.close_channel(kReadChannel);
  // The same file with the runs of lines that read as their bytes taken
  // from the channel's buffer in one piece, in each form of the scan; and
  // with their tables made afterwards, in pieces cut every few bytes (a
  // piece may then be a line), read side by side or on this thread.
  const struct {
    std::size_t piece_bytes;  // 0: tables made as lines come
    unsigned pieces;
  } splits[] = {{0, 0}, {1, 4}, {50, 3}, {300, 0}, {1, 1}};
  for_each_scan_form([&](const std::string& form) {
    for (const auto& split : splits) {
      SCOPED_TRACE(::testing::Message()
                   << form << ", pieces of " << split.piece_bytes << " bytes, " << split.pieces);
      SourceFile bulk;
      if (split.piece_bytes > 0) bulk.defer_line_tables(split.piece_bytes);
      std::uint64_t lines = 0;
      channels.open_channel("F.INC", kReadChannel, ChannelMode::Input);
      while (!channels.at_end(kReadChannel)) {
        const std::size_t taken = bulk.add_plain_lines(channels.waiting(kReadChannel), lines);
        if (taken > 0) {
          channels.consume(kReadChannel, taken);
          continue;
        }
        bulk.add_line(channels.read_line(kReadChannel));
        ++lines;
      }
      channels.close_channel(kReadChannel);
      EXPECT_TRUE(bulk.finish_line_tables(split.pieces));
      ASSERT_EQ(file.line_count(), static_cast<int>(plain.size()));
      ASSERT_EQ(bulk.line_count(), static_cast<int>(plain.size()));
      EXPECT_EQ(lines, plain.size());
      std::int64_t size = 0;
      for (int number = 1; number <= file.line_count(); ++number) {
        EXPECT_EQ(file.line(number), plain[number - 1]) << number;
        EXPECT_EQ(bulk.line(number), plain[number - 1]) << number;
        EXPECT_EQ(bulk.holds_line_feed(number), plain[number - 1].find('\n') != std::string::npos);
        EXPECT_EQ(bulk.holds_capital(number), file.holds_capital(number)) << number;
        EXPECT_EQ(bulk.holds_hash(number), file.holds_hash(number)) << number;
        EXPECT_EQ(bulk.own_code(number), file.own_code(number)) << number;
        for (bool in_comment : {false, true})
          EXPECT_EQ(bulk.inert(number, in_comment), file.inert(number, in_comment)) << number;
        size += static_cast<std::int64_t>(plain[number - 1].size());
      }
      EXPECT_EQ(file.size(), size);
      EXPECT_EQ(bulk.size(), size);
      EXPECT_EQ(bulk.bytes(), file.bytes());
    }
  });
}

TEST(SourceFile, HoldsTheChannelsLinesExactly) {
  std::mt19937 random(11);
  // Empty lines, lone LF and CR, byte 0, a byte 26 that ends the data, and
  // lines that straddle the channel's buffer, read line by line and in runs;
  // with a buffer of 16 bytes and one of 4 KiB, which runs of 64 bytes fit.
  const std::string alphabet = std::string("ab #\r\n\r\n\r\n /\"{}_Z") + '\0' + '\x1a';
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    const bool wide = round % 2 == 1;
    const unsigned rare = round % 4 < 2 ? 4 : 40;
    std::string bytes(random() % (wide ? 3000 : 400), 'x');
    // Lines of digits, of small letters, or with capitals among them.
    const std::string common = round % 3 == 0 ? "abc" : round % 3 == 1 ? "012" : "a0Z ";
    for (char& c : bytes)
      c = random() % rare == 0 ? alphabet[random() % alphabet.size()]
                               : common[random() % common.size()];
    expect_runs_read_as_lines(bytes, wide ? 4096 : 16);
  }
}

// Lines of every length up to several of the scan's 64-byte steps, so that
// a line's CR LF stands at every place in a step and across its end; each
// length plain, with a capital, with a telling byte only, or with a rare one.
TEST(SourceFile, TakesLinesEndingAtEveryPlaceOfAStep) {
  for (const std::string mark : {"", "Q", "{", "#", "/", "\n"}) {
    SCOPED_TRACE(mark);
    std::string bytes;
    for (std::size_t length = 0; length <= 260; ++length) {
      std::string line(length, '1');
      if (!mark.empty() && length > 0) line.replace(length / 2, 1, mark);
      bytes += line + "\r\n";
    }
    expect_runs_read_as_lines(bytes, 4096);
    expect_runs_read_as_lines(bytes, 65536);
  }
}

// Lines only counted take exactly what lines tabled as they come take, at
// every place in a step: a line too long (32,767 bytes and more), a byte 0
// or 26, a lone CR, a CR at a step's end without its LF, an LF before a CR,
// after runs of short lines of every length.
TEST(SourceFile, CountedLinesEndWhereTabledLinesEnd) {
  const std::vector<std::string> stops = {std::string(32766, 'x'),
                                          std::string(32767, 'x'),
                                          std::string(40000, 'x') + "Q",
                                          std::string("a") + '\0' + "b",
                                          "a\x1a",
                                          "a\rb",
                                          "ab\n",
                                          "\n",
                                          "a\nb",
                                          std::string(100, 'x') + "\n",
                                          ""};
  for (const std::string& stop : stops) {
    for (std::size_t lead = 0; lead < 130; ++lead) {
      SCOPED_TRACE(::testing::Message() << stop.size() << "-byte stop after " << lead);
      // Lines of 0 to 5 bytes up to `lead` bytes, then the stop, then more.
      std::string bytes;
      for (std::size_t n = 0; bytes.size() < lead; ++n)
        bytes += std::string(n % 6, n % 2 ? 'a' : 'B') + "\r\n";
      bytes += stop + "\r\n" + std::string(100, 'c') + "\r\n";
      for (std::size_t cut : {bytes.size(), bytes.size() - 1, lead + 64}) {
        const std::string window = bytes.substr(0, std::min(cut, bytes.size()));
        for_each_scan_form([&](const std::string& form) {
          SCOPED_TRACE(form);
          SourceFile tabled, counted;
          counted.defer_line_tables(64);
          std::uint64_t tabled_lines = 0, counted_lines = 0;
          const std::size_t taken = tabled.add_plain_lines(window, tabled_lines);
          EXPECT_EQ(counted.add_plain_lines(window, counted_lines), taken);
          EXPECT_EQ(counted_lines, tabled_lines);
          EXPECT_TRUE(counted.finish_line_tables(3));
          EXPECT_EQ(counted.line_count(), tabled.line_count());
        });
      }
      if (::testing::Test::HasFailure()) return;
    }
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

// The lines a reader of the code takes, passing over the quiet runs in one
// step each, against taking every line: runs of every length around the
// shortest that counts, inside block comments and out, at the file's ends.
TEST(SourceFile, ReadersPassOverQuietRunsAsOverTheirLines) {
  std::mt19937 random(23);
  const std::vector<std::string> telling = {
      "object { A }", "/* open", "close */", "#declare B = 1", "x", "\"s\" // c", "{", "/"};
  const std::vector<std::string> quiet = {"", "  <1.5, -2, 3>,", "1, 2, 3", "<0,0,0>"};
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    SourceFile plain;
    while (plain.line_count() < 200) {
      const int run = static_cast<int>(random() % 40);
      for (int i = 0; i < run; ++i)
        plain.add_line(quiet[random() % quiet.size()]);
      plain.add_line(telling[random() % telling.size()]);
    }
    SourceFile runs = plain;
    runs.find_quiet_runs();
    const auto visits = [](const SourceFile& file) {
      std::vector<std::string> seen;
      for_each_code_line(
          file, [&](int number, TextView, TextView code, const std::vector<Token>& tokens) {
            seen.push_back(std::to_string(number) + ":" + std::string(code) + ":" +
                           std::to_string(tokens.size()));
          });
      return seen;
    };
    EXPECT_EQ(visits(runs), visits(plain));
    // A reader that starts in the middle of the file stands where one that
    // went down to there does.
    for (int number = 1; number <= runs.line_count(); number += 7) {
      std::size_t walked = 0, found = runs.quiet_cursor(number);
      for (int n = 1; n <= number; ++n)
        runs.quiet_run_end(n, walked);
      EXPECT_EQ(runs.quiet_run_end(number, found), runs.quiet_run_end(number, walked)) << number;
    }
  }
}

// Starts past 4 GiB, as a file of that size has them, without the file: lines
// of every length up to the longest, over several spans of 4 GiB, against
// the plain sum of their lengths.
TEST(LineStarts, HoldStartsPastEachFourGibibytes) {
  std::mt19937 random(29);
  LineStarts starts;
  std::vector<std::uint64_t> plain;
  std::uint64_t at = 0;
  while (at < (std::uint64_t{5} << 32)) {
    plain.push_back(at);
    starts.push_back(at);
    // Mostly long lines, so that the spans are crossed in few of them.
    at += 2 + (random() % 4 == 0 ? random() % 40 : kMaxTextLength - 1 - random() % 3);
  }
  ASSERT_EQ(starts.size(), plain.size());
  for (std::size_t i = 0; i < plain.size(); i += 1 + random() % 7)
    ASSERT_EQ(starts[i], plain[i]) << i;
  // Each line on either side of a span's end.
  for (std::size_t i = 1; i < plain.size(); ++i) {
    if ((plain[i] >> 32) == (plain[i - 1] >> 32)) continue;
    ASSERT_EQ(starts[i - 1], plain[i - 1]) << i - 1;
    ASSERT_EQ(starts[i], plain[i]) << i;
  }
  for (std::size_t i = plain.size() - 1000; i < plain.size(); ++i)
    ASSERT_EQ(starts[i], plain[i]) << i;
}

// A file's lines, short and of the longest a line may be, where the plain
// sum of their lengths puts them.
TEST(SourceFile, FindsItsLinesWhereTheirLengthsPutThem) {
  std::mt19937 random(5);
  SourceFile file;
  std::vector<std::uint64_t> starts;
  std::vector<std::size_t> lengths;
  std::uint64_t at = 0;
  for (int number = 1; number <= 200000; ++number) {
    // Mostly short lines, with some of the longest a line may be.
    const std::size_t length =
        random() % 2000 == 0 ? kMaxTextLength - 1 - random() % 3 : random() % 40;
    file.add_line(std::string(length, static_cast<char>('a' + number % 26)));
    starts.push_back(at);
    lengths.push_back(length);
    at += length + 2;
  }
  ASSERT_EQ(file.line_count(), 200000);
  for (int number = 1; number <= file.line_count(); ++number) {
    const auto index = static_cast<std::size_t>(number - 1);
    ASSERT_EQ(file.offset(number), starts[index]) << number;
    const TextView line = file.line(number);
    ASSERT_EQ(line.size(), lengths[index]) << number;
    if (!line.empty()) {
      ASSERT_EQ(line.front(), static_cast<char>('a' + number % 26)) << number;
    }
  }
  EXPECT_EQ(file.bytes().size(), at);
}

// The lines with a trait, found eight at a time, and the pieces' first
// lines, found by halving, against a walk down the lines: files with lines
// that hold a trait now and then, runs of them, and none at all.
TEST(SourceFile, FindsTraitsAndPieceStartsAsAWalkDownTheLines) {
  std::mt19937 random(11);
  const std::vector<std::string> words = {"x", "#declare", "/", "A", "", "1.5,2", "\"s\""};
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    SourceFile file;
    const int lines = static_cast<int>(random() % 70);
    const std::size_t rare = 1 + random() % 20;  // one word in so many is not plain
    for (int n = 0; n < lines; ++n) {
      std::string line;
      for (std::size_t w = random() % 4; w > 0; --w)
        line += random() % rare == 0 ? words[random() % words.size()] : std::string("x1 ");
      file.add_line(line);
    }
    for (const std::uint8_t traits : {std::uint8_t{kHash}, std::uint8_t{kSlash},
                                      std::uint8_t{kHash | kSlash}, std::uint8_t{kCapital}}) {
      int expected = lines + 1;
      for (int from = lines + 1; from >= 1; --from) {
        const bool holds =
            from <= lines && (((traits & kHash) != 0 && file.holds_hash(from)) ||
                              ((traits & kSlash) != 0 && file.holds_slash(from)) ||
                              ((traits & kCapital) != 0 && file.holds_capital(from)));
        if (holds) expected = from;
        ASSERT_EQ(file.next_line_holding(from, traits), expected)
            << "from " << from << ", traits " << int{traits};
      }
    }
    for (const std::size_t count : {1, 2, 3, 7, 64, 1000}) {
      const std::size_t share = file.bytes().size() / count;
      std::vector<int> expected = {1};
      for (int number = 2; number <= lines && expected.size() < count; ++number)
        if (file.offset(number) >= expected.size() * share) expected.push_back(number);
      EXPECT_EQ(file.piece_starts(count), expected) << count << " pieces";
    }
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
