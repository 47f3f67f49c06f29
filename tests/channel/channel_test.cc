#include "channel/channel.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "failure/run_failure.h"
#include "plain_lines.h"
#include "test_support.h"

namespace skev {
namespace {

using skev::testing::error_of;
using namespace std::string_literals;
using skev::testing::read_bytes;
using skev::testing::ScratchDir;
using skev::testing::TestHost;
using skev::testing::write_bytes;
using Lines = std::vector<Text>;

// Small sizes put line ends, byte 0s and byte 26s on every side of a refill.
const std::size_t kBufferSizes[] = {16, 17, 31, 4096, Channels::kDefaultBufferSize};

// Reads a file the way every pass does: at_end, then read_line, until at_end.
// at_end is asked twice each time, since asking must consume nothing.
Lines read_file_lines(Channels& channels, const std::string& name) {
  channels.open_channel(name, 1, ChannelMode::Input);
  Lines lines;
  const std::size_t most = read_bytes(name).value_or("").size() + 1;
  while (!channels.at_end(1)) {
    if (channels.at_end(1)) {
      ADD_FAILURE() << "at_end changed its answer without a read";
      break;
    }
    lines.emplace_back(channels.read_line(1));
    if (lines.size() > most) {
      ADD_FAILURE() << "more lines than bytes";
      break;
    }
  }
  channels.close_channel(1);
  return lines;
}

Lines lines_of(const std::string& bytes, std::size_t buffer_size) {
  write_bytes("in.txt", bytes);
  TestHost host{std::vector<std::string>{}};
  Channels channels(host, buffer_size);
  return read_file_lines(channels, "in.txt");
}

// The read rules taken literally, one byte at a time, with no buffer.
Lines plain_lines(const std::string& bytes) {
  return testing::plain_lines(bytes).lines;
}

struct ReadCase {
  std::string bytes;
  Lines expected;
};

class ChannelTest : public ::testing::Test {
 protected:
  ScratchDir scratch_;
  TestHost host_{std::vector<std::string>{}};
};

using ReadLine = ChannelTest;

TEST_F(ReadLine, EdgeTableAtEveryBufferSize) {
  const ReadCase cases[] = {
      {"A\r\nB\r\n", {"A", "B"}},
      {"A\r\nB", {"A", "B"}},
      {"A\r\n\r\n", {"A", ""}},
      {"", {}},
      {"\x1a", {}},
      {"A\r\n\x1a", {"A"}},
      {"A\r\n\x1a"
       "B\r\n",
       {"A"}},
      {"A\x1a"
       "B",
       {"A"}},
      {"A\rB\r", {"A", "B"}},
      {"A\r\r\n", {"A", ""}},
      {"A\nB\r\n", {"A\nB"}},
      {"A\nB\n", {"A\nB\n"}},
      {"A\n\rB\r\n", {"A\n\rB"}},
      {"A\r\n\nB\r\n", {"A", "\nB"}},
      {"A\0B\r\n"s, {"AB"}},
      {"\0"s, {""}},
      {"\r\n", {""}},
      {"A\r", {"A"}},
      // A CR after an LF of the same line is content, also at the end of the data.
      {"A\n\r", {"A\n\r"}},
      {"\n\r\n", {"\n\r\n"}},
      {"A\n\n\r", {"A\n\n\r"}},
      // The CR appended after an LF is not an LF: the next CR ends the line.
      {"A\n\r\r", {"A\n\r"}},
      {"A\n\r\rB", {"A\n\r", "B"}},
      // The LF consumed with a CR was not appended: a CR after it ends a line.
      {"A\r\n\r", {"A", ""}},
      {"A\r\n\rB\r\n", {"A", "", "B"}},
      // A dropped byte 0 is the byte taken before the CR, not the LF.
      {"A\n\0\rB\r\n"s, {"A\n", "B"}},
      // The byte after a line's CR is given back when it is not an LF, byte 0 too.
      {"A\r\0\nB"s, {"A", "\nB"}},
      {"A\r\x1a\n", {"A"}},
      {"\0\0"s, {""}},
      {"\0\r\0"s, {"", ""}},
      {"\0\x1a"s, {""}},
      {"\x1a\0"s, {}},
      {"\r", {""}},
      {"\r\r", {"", ""}},
      {"\n", {"\n"}},
      {"\r\n\n", {"", "\n"}},
      {"a\nb\nc\n", {"a\nb\nc\n"}},
      {"\t\x80\xff \x7f\x1b\r\n", {"\t\x80\xff \x7f\x1b"}},
      {"0123456789abcde\r\n0123456789abcdef\r\nx", {"0123456789abcde", "0123456789abcdef", "x"}},
      {"0123456789abcd\r\n\r\n", {"0123456789abcd", ""}},
      {"0123456789abcde\r\r\n", {"0123456789abcde", ""}},
      {"0123456789abcde\n\r\n", {"0123456789abcde\n\r\n"}},
      {"0123456789abcdef\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0x\r\n"s, {"0123456789abcdefx"}},
  };
  for (const std::size_t size : kBufferSizes) {
    for (const ReadCase& c : cases) {
      SCOPED_TRACE("buffer " + std::to_string(size) + ", bytes " +
                   ::testing::PrintToString(c.bytes));
      EXPECT_EQ(lines_of(c.bytes, size), c.expected);
    }
  }
}

TEST_F(ReadLine, ByteTwentySixEndsTheDataWherever) {
  const std::string base = "AB\r\nC\rD\nE\r\0F\n\r\r\nG\r"s;
  for (const std::size_t size : kBufferSizes) {
    for (std::size_t at = 0; at <= base.size(); ++at) {
      const std::string prefix = base.substr(0, at);
      SCOPED_TRACE("buffer " + std::to_string(size) + ", byte 26 after " +
                   ::testing::PrintToString(prefix));
      EXPECT_EQ(lines_of(prefix + "\x1a" + "X\r\nY", size), plain_lines(prefix));
    }
  }
}

TEST_F(ReadLine, AgreesWithThePlainModelOnGeneratedBytes) {
  std::mt19937 random(7);
  // Mostly the bytes the rules treat specially, some blanks and letters, and
  // now and then any byte at all. Byte 26 is rare so that data goes on.
  auto next_byte = [&]() -> char {
    const unsigned roll = random() % 100;
    if (roll < 20) return '\r';
    if (roll < 40) return '\n';
    if (roll < 50) return '\0';
    if (roll < 52) return '\x1a';
    if (roll < 65) return ' ';
    if (roll < 90) return static_cast<char>('a' + random() % 3);
    return static_cast<char>(random() % 256);
  };
  const std::size_t sizes[] = {16, 17, 18, 19, 23, 31, 32};
  for (int round = 0; round < 4000; ++round) {
    std::string bytes(random() % 90, '\0');
    for (char& byte : bytes)
      byte = next_byte();
    const std::size_t size = sizes[round % std::size(sizes)];
    write_bytes("gen.txt", bytes);
    Channels channels(host_, size);
    const Lines expected = plain_lines(bytes);
    std::size_t next = 0;
    channels.open_channel("gen.txt", 1, ChannelMode::Input);
    const std::string shown =
        "buffer " + std::to_string(size) + ", bytes " + ::testing::PrintToString(bytes);
    for (int line = 0;; ++line) {
      // at_end is asked a varying number of times: none of them may consume.
      const int asks = static_cast<int>(random() % 3) + 1;
      for (int ask = 0; ask < asks; ++ask) {
        ASSERT_EQ(channels.at_end(1), next == expected.size()) << shown << ", before line " << line;
      }
      if (next == expected.size()) break;
      ASSERT_EQ(Text(channels.read_line(1)), expected[next++]) << shown << ", line " << line;
    }
    channels.close_channel(1);
  }
}

// Bytes for the bulk paths: mostly what the read rules treat specially, and
// every third case long runs of plain CR LF lines, the case the paths are for
// (some of them many groups of blocks long), with now and then lines about
// the length limit when `long_lines`.
std::string bulk_case(std::mt19937& random, int round, bool long_lines) {
  std::string bytes;
  if (round % 3 == 0) {
    for (int line = random() % (round % 2 == 0 ? 40 : 400); line > 0; --line) {
      // Now and then a line about the longest allowed, for the big buffers.
      const std::size_t length =
          long_lines && random() % 60 == 0 ? 32764 + random() % 5 : random() % 20;
      // Some lines hold '#', alone or beginning a longer text that a skip
      // may look for (of eight bytes too), whole or cut short.
      static const char* const kEnds[] = {"#\r\n",        "#a\r\n",       "#ab\r\n",
                                          "v#abv#ab\r\n", "#abcdefg\r\n", "#abcdef\r\n",
                                          "#abcdefh#\r\n"};
      bytes += std::string(length, 'v') +
               (random() % 9 == 0 ? kEnds[random() % std::size(kEnds)] : "\r\n");
      // And now and then a byte that spoils the run where it stands.
      if (random() % 30 == 0) bytes.insert(bytes.size() - 2, 1, "\n\r\t\0"[random() % 4]);
    }
    return bytes;
  }
  bytes.assign(random() % 200, '\0');
  for (char& byte : bytes) {
    const unsigned roll = random() % 100;
    byte = roll < 15   ? '\r'
           : roll < 30 ? '\n'
           : roll < 33 ? '\0'
           : roll < 34 ? '\x1a'
           : roll < 40 ? '#'
           : roll < 50 ? ' '
                       : static_cast<char>('a' + random() % 3);
  }
  return bytes;
}

// The bulk copy must leave exactly the bytes and the line count that reading
// and writing line by line gives, whatever the bytes and the buffer size.
TEST_F(ReadLine, BulkCopyOfPlainLinesAgreesWithLineByLineCopy) {
  skev::testing::for_each_scan_form([&](const std::string& form) {
    SCOPED_TRACE(form);
    std::mt19937 random(11);
    // Copies the whole file, in bulk where allowed; returns the lines counted.
    auto copy = [](Channels& channels, bool bulk) {
      channels.open_channel("in.txt", 1, ChannelMode::Input);
      channels.open_channel(bulk ? "bulk.txt" : "plain.txt", 2, ChannelMode::Output);
      std::size_t lines = 0;
      int error = 0;  // a line over the length limit raises 5 either way
      try {
        for (;;) {
          if (bulk) lines += channels.copy_plain_lines(1, 2);
          if (channels.at_end(1)) break;
          // An empty line, which ends a block, is never copied in bulk:
          // the mark after it would go missing.
          const TextView line = channels.read_line(1);
          channels.write_line(2, line);
          if (line.empty()) channels.write_line(2, "<empty>");
          ++lines;
        }
      } catch (const RunFailure& failure) {
        error = failure.error_number;
      }
      channels.close_channel(1);
      channels.close_channel(2);
      return std::make_pair(lines, error);
    };
    const std::size_t sizes[] = {16, 17, 23, 64, 4096, 100000};
    for (int round = 0; round < 3000; ++round) {
      const std::size_t size = sizes[(round / 3) % std::size(sizes)];
      const std::string bytes = bulk_case(random, round, size > 65536);
      write_bytes("in.txt", bytes);
      Channels channels(host_, size);
      const auto plain_count = copy(channels, false);
      const auto bulk_count = copy(channels, true);
      const std::string shown =
          "buffer " + std::to_string(size) + ", bytes " + ::testing::PrintToString(bytes);
      ASSERT_EQ(bulk_count, plain_count) << shown;
      ASSERT_EQ(read_bytes("bulk.txt"), read_bytes("plain.txt")) << shown;
    }
  });
}

// The lines of in.txt holding `text`, each with its line number, and the
// lines counted in all: read one by one, or with the lines without it skipped.
std::pair<std::vector<std::pair<std::size_t, Text>>, std::size_t> hashed_lines(Channels& channels,
                                                                               TextView text,
                                                                               bool skip) {
  channels.open_channel("in.txt", 1, ChannelMode::Input);
  std::vector<std::pair<std::size_t, Text>> found;
  std::size_t number = 0;
  try {
    for (;;) {
      if (skip) number += channels.skip_lines_without(1, text);
      if (channels.at_end(1)) break;
      ++number;
      const Text line(channels.read_line(1));
      if (line.find(text) != Text::npos) found.emplace_back(number, line);
    }
  } catch (const RunFailure& failure) {
    found.emplace_back(number, "error " + std::to_string(failure.error_number));
  }
  channels.close_channel(1);
  return std::make_pair(found, number);
}

// Skipping lines without a text (one byte, or more that may be cut by a
// buffer's end) must leave the same lines holding it, at the same line
// numbers, as reading every line does.
TEST_F(ReadLine, SkippingLinesWithoutATextAgreesWithReadingThemAll) {
  skev::testing::for_each_scan_form([&](const std::string& form) {
    SCOPED_TRACE(form);
    std::mt19937 random(13);
    const std::size_t sizes[] = {16, 17, 23, 64, 4096, 100000};
    for (int round = 0; round < 3000; ++round) {
      const std::size_t size = sizes[(round / 3) % std::size(sizes)];
      const std::string bytes = bulk_case(random, round, size > 65536);
      write_bytes("in.txt", bytes);
      Channels channels(host_, size);
      const std::string shown =
          "buffer " + std::to_string(size) + ", bytes " + ::testing::PrintToString(bytes);
      for (const TextView text : {TextView("#"), TextView("#ab"), TextView("#abcdefg")}) {
        ASSERT_EQ(hashed_lines(channels, text, true), hashed_lines(channels, text, false))
            << "text " << text << ", " << shown;
      }
    }
  });
}

// A long run of plain lines is skipped many blocks at a time: each byte
// that stops or spoils a run, or a line end cut short, placed at every
// offset of the first groups of blocks, must leave what reading every line
// leaves. Short lines put a line end in every 64 bytes; longer ones leave
// groups whose last line end lies further back, or that hold none.
TEST_F(ReadLine, SkippingLongRunsStopsWhereReadingWould) {
  skev::testing::for_each_scan_form([&](const std::string& form) {
    SCOPED_TRACE(form);
    for (const int longest : {13, 301}) {
      std::string run;
      for (int line = 0; run.size() < 1400; ++line)
        run += std::string(static_cast<std::size_t>(line * 37 % longest), 'v') + "\r\n";
      const std::string_view kPlaced[] = {
          "\r", "\n", std::string_view("\0", 1), "\x1a", "#ab", "#a", "\r\n\r\n", "\r\r\n"};
      for (const std::string_view placed : kPlaced) {
        for (std::size_t offset = 200; offset < 1100; ++offset) {
          std::string bytes = run;
          bytes.insert(offset, placed);
          write_bytes("in.txt", bytes);
          // A buffer that ends inside the run, and one that holds it all.
          for (const std::size_t size : {std::size_t{1024}, std::size_t{4096}}) {
            Channels channels(host_, size);
            ASSERT_EQ(hashed_lines(channels, "#ab", true), hashed_lines(channels, "#ab", false))
                << "lines up to " << longest << ", "
                << ::testing::PrintToString(std::string(placed)) << " at " << offset << ", buffer "
                << size;
          }
        }
      }
    }
  });
}

TEST_F(ReadLine, AtEndConsumesNothing) {
  // The CR of the first line is the last byte of the first buffer, so its LF
  // is still unread when at_end is asked.
  write_bytes("in.txt", "0123456789abcde\r\nB\r\n");
  Channels channels(host_, 16);
  channels.open_channel("in.txt", 1, ChannelMode::Input);
  for (int i = 0; i < 5; ++i)
    ASSERT_FALSE(channels.at_end(1));
  EXPECT_EQ(channels.read_line(1), "0123456789abcde");
  for (int i = 0; i < 5; ++i)
    ASSERT_FALSE(channels.at_end(1));
  EXPECT_EQ(channels.read_line(1), "B");
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(channels.at_end(1));
  channels.close_channel(1);
}

TEST_F(ReadLine, LongLines) {
  struct LongCase {
    const char* what;
    std::string line;     // the bytes before the line end
    std::string content;  // what read_line gives, or empty when it raises 5
  };
  std::string with_zeros;  // 32766 bytes of content spread over more than 32767
  for (int i = 0; i < 32766; ++i) {
    with_zeros += static_cast<char>('a' + i % 26);
    if (i % 300 == 0) with_zeros += "\0\0"s;
  }
  std::string content_of_zeros = with_zeros;
  std::erase(content_of_zeros, '\0');
  const LongCase cases[] = {
      {"255 bytes", std::string(255, 'x'), std::string(255, 'x')},
      {"256 bytes", std::string(256, 'y'), std::string(256, 'y')},
      {"32766 bytes", std::string(32766, 'z'), std::string(32766, 'z')},
      {"32766 bytes of content among byte 0s", with_zeros, content_of_zeros},
      {"32767 bytes", std::string(32767, 'z'), ""},
      {"32767 bytes ending in an appended CR", std::string(32765, 'z') + "\n\r", ""},
      {"32767 bytes of content among byte 0s", with_zeros + "q", ""},
      {"40000 bytes", std::string(40000, 'z'), ""},
  };
  for (const std::size_t size : kBufferSizes) {
    for (const LongCase& c : cases) {
      for (const char* end : {"\r\nnext\r\n", ""}) {
        SCOPED_TRACE("buffer " + std::to_string(size) + ", " + c.what +
                     (*end ? ", then a line" : ", at the end of the data"));
        write_bytes("long.txt", c.line + end);
        Channels channels(host_, size);
        channels.open_channel("long.txt", 1, ChannelMode::Input);
        ASSERT_FALSE(channels.at_end(1));
        if (c.content.empty()) {
          EXPECT_EQ(error_of([&] { channels.read_line(1); }), kBadArgument);
        } else {
          EXPECT_EQ(channels.read_line(1), c.content);
          if (*end) {
            ASSERT_FALSE(channels.at_end(1));
            EXPECT_EQ(channels.read_line(1), "next");
          }
          EXPECT_TRUE(channels.at_end(1));
        }
        channels.close_channel(1);
      }
    }
  }
}

TEST_F(ChannelTest, ReopenReadsFromTheFirstByte) {
  write_bytes("in.txt", "first\r\nsecond\r\n");
  Channels channels(host_, 16);
  channels.open_channel("in.txt", 1, ChannelMode::Input);
  EXPECT_EQ(channels.read_line(1), "first");
  channels.close_channel(1);
  channels.open_channel("in.txt", 1, ChannelMode::Input);
  EXPECT_EQ(channels.read_line(1), "first");
  EXPECT_EQ(channels.read_line(1), "second");
  EXPECT_TRUE(channels.at_end(1));
  channels.close_channel(1);
}

using WriteLine = ChannelTest;

TEST_F(WriteLine, EachLineGetsCrLfAndCloseFlushesEveryByte) {
  Lines lines = {"",
                 "abc",
                 "a\rb\nc",
                 "\r\n",
                 "\0\xff\x1a"s,
                 "0123456789abcd",  // with its CR LF, exactly 16 bytes
                 "0123456789abcde",
                 std::string(40, 'w'),  // longer than the smallest buffers
                 "",
                 std::string(5000, 'v'),
                 "tail"};
  // And many more, so that every buffer is filled and flushed many times over.
  std::mt19937 random(3);
  for (int i = 0; i < 3000; ++i)
    lines.emplace_back(random() % 70, static_cast<char>('A' + i % 26));
  std::string expected;
  for (const Text& line : lines)
    expected += line + "\r\n";
  for (const std::size_t size : kBufferSizes) {
    SCOPED_TRACE("buffer " + std::to_string(size));
    write_bytes("out.inc", "old contents that are longer than nothing\r\n");
    Channels channels(host_, size);
    channels.open_channel("out.inc", 1, ChannelMode::Output);
    for (const Text& line : lines)
      channels.write_line(1, line);
    channels.close_channel(1);
    EXPECT_EQ(read_bytes("out.inc"), expected);
    // Read back, the file follows the read rules, long lines included.
    const Lines back = read_file_lines(channels, "out.inc");
    EXPECT_EQ(back, plain_lines(expected));
  }
}

TEST_F(WriteLine, OutputEmptiesAnExistingFile) {
  write_bytes("old.inc", "line one\r\nline two\r\n");
  Channels channels(host_);
  channels.open_channel("old.inc", 1, ChannelMode::Output);
  channels.close_channel(1);
  EXPECT_EQ(read_bytes("old.inc"), "");
  write_bytes("old.inc", std::string(100000, 'o'));
  channels.open_channel("old.inc", 1, ChannelMode::Output);
  channels.write_line(1, "x");
  channels.write_line(1, "y");
  channels.close_channel(1);
  EXPECT_EQ(read_bytes("old.inc"), "x\r\ny\r\n");
}

using OpenChannel = ChannelTest;

TEST_F(OpenChannel, CloseOfAClosedChannelDoesNothing) {
  Channels channels(host_);
  channels.close_channel(1);
  channels.close_channel(2);
  channels.open_channel("a.inc", 1, ChannelMode::Output);
  channels.write_line(1, "kept");
  channels.close_channel(1);
  channels.close_channel(1);
  EXPECT_FALSE(channels.channel(1).is_open());
  EXPECT_EQ(read_bytes("a.inc"), "kept\r\n");
}

TEST_F(OpenChannel, MisuseRaisesItsErrorNumber) {
  write_bytes("in.inc", "keep\r\n");
  Channels channels(host_);
  struct Misuse {
    const char* what;
    std::function<void()> call;
    int error_number;
  };
  const Misuse misuses[] = {
      {"empty name for Input", [&] { channels.open_channel("", 1, ChannelMode::Input); }, 52},
      {"empty name for Output", [&] { channels.open_channel("", 2, ChannelMode::Output); }, 52},
      {"read_line on a closed channel", [&] { channels.read_line(1); }, 52},
      {"at_end on a closed channel", [&] { channels.at_end(2); }, 52},
      {"write_line on a closed channel", [&] { channels.write_line(1, "x"); }, 52},
  };
  for (const Misuse& m : misuses)
    EXPECT_EQ(error_of(m.call), m.error_number) << m.what;

  channels.open_channel("in.inc", 1, ChannelMode::Input);
  channels.open_channel("out.inc", 2, ChannelMode::Output);
  const Misuse open_misuses[] = {
      {"write_line on Input", [&] { channels.write_line(1, "x"); }, 54},
      {"at_end on Output", [&] { channels.at_end(2); }, 54},
      {"Input on an open channel", [&] { channels.open_channel("x.inc", 1, ChannelMode::Input); },
       55},
      {"Output on an open channel", [&] { channels.open_channel("y.inc", 2, ChannelMode::Output); },
       55},
      // The name is resolved before the channel is looked at.
      {"a drive on an open channel", [&] { channels.open_channel("C:X", 1, ChannelMode::Input); },
       68},
  };
  for (const Misuse& m : open_misuses)
    EXPECT_EQ(error_of(m.call), m.error_number) << m.what;
  // The refused opens left both channels as they were.
  EXPECT_EQ(channels.read_line(1), "keep");
  channels.write_line(2, "written");
  channels.close_all_quietly();
  EXPECT_EQ(read_bytes("out.inc"), "written\r\n");
  EXPECT_FALSE(read_bytes("x.inc").has_value());
  EXPECT_FALSE(read_bytes("y.inc").has_value());

  channels.close_channel(1);
  EXPECT_EQ(error_of([&] { channels.read_line(1); }), 52) << "read_line after close";
  EXPECT_EQ(error_of([&] { channels.write_line(2, "x"); }), 52) << "write_line after close";
}

TEST_F(OpenChannel, SameFileOnTheOtherChannel) {
  struct SameFileCase {
    const char* what;
    const char* first_name;
    int first_channel;
    ChannelMode first_mode;
    const char* second_name;
    ChannelMode second_mode;
    int expected;  // 0 when the second open is allowed
  };
  using enum ChannelMode;
  const SameFileCase cases[] = {
      {"Input of the output in another case", "skeved.inc", 1, Output, "SKEVED.INC", Input, 55},
      {"Output of a file held for Input", "a.inc", 1, Input, "A.INC", Output, 55},
      {"Output twice", "a.inc", 2, Output, "a.inc", Output, 55},
      {"Input of the output, channels swapped", "skeved.inc", 2, Output, "skeved.inc", Input, 55},
      {"Output through a symbolic link", "a.inc", 1, Input, "soft.inc", Output, 55},
      {"Output through a hard link", "a.inc", 1, Input, "HARD.INC", Output, 55},
      {"Input through a link to the output", "a.inc", 1, Output, "SOFT.INC", Input, 55},
      {"Input through another spelling of the path", "a.inc", 1, Output, "sub/../A.INC", Input, 55},
      {"Input on both channels", "a.inc", 1, Input, "A.INC", Input, 0},
      {"Output of another file", "a.inc", 1, Input, "b.inc", Output, 0},
      {"Input of another file", "a.inc", 2, Output, "b.inc", Input, 0},
  };
  for (const SameFileCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_bytes("a.inc", "held\r\n");
    write_bytes("b.inc", "other\r\n");
    ASSERT_EQ(::mkdir("sub", 0777), 0);
    ASSERT_EQ(::symlink("a.inc", "soft.inc"), 0);
    ASSERT_EQ(::link("a.inc", "hard.inc"), 0);
    const std::string second_held = *read_bytes("b.inc");
    Channels channels(host_);
    channels.open_channel(c.first_name, c.first_channel, c.first_mode);
    const int second = 3 - c.first_channel;
    EXPECT_EQ(error_of([&] { channels.open_channel(c.second_name, second, c.second_mode); }),
              c.expected);
    EXPECT_EQ(channels.channel(second).is_open(), c.expected == 0);
    if (c.expected != 0) {
      // The refused open must not have emptied the file the other channel holds.
      if (c.first_mode == Input) {
        EXPECT_EQ(read_bytes("a.inc"), "held\r\n");
        EXPECT_EQ(channels.read_line(c.first_channel), "held");
      }
    } else if (c.second_mode == Input) {
      // Each channel reads on its own from the first byte.
      const std::string expected =
          *read_bytes(c.second_name == std::string("b.inc") ? "b.inc" : "a.inc");
      EXPECT_EQ(Text(channels.read_line(second)) + "\r\n", expected);
      if (c.first_mode == Input) {
        EXPECT_EQ(channels.read_line(c.first_channel), "held");
      }
    }
    channels.close_all_quietly();
    EXPECT_EQ(read_bytes("b.inc"), c.second_mode == Output && c.expected == 0 ? "" : second_held);
  }
}

using ChannelFaults = ChannelTest;

TEST_F(ChannelFaults, AWriteRefusedForAFullDiskClosesAndKeepsWhatWasFlushed) {
  host_.fault = [](const std::string& operation, int count) -> std::optional<int> {
    if (operation == "write" && count == 2) return kDiskFull;
    return std::nullopt;
  };
  Channels channels(host_, 16);
  channels.open_channel("out.inc", 1, ChannelMode::Output);
  int raised = 0;
  int lines = 0;
  while (raised == 0 && lines < 100) {
    raised = error_of([&] { channels.write_line(1, "0123456789"); });
    ++lines;
  }
  EXPECT_EQ(raised, kDiskFull);
  EXPECT_FALSE(channels.channel(1).is_open());
  EXPECT_EQ(error_of([&] { channels.write_line(1, "x"); }), kBadChannel);
  channels.close_channel(1);
  // Only the first buffer, one line, was taken before the disk refused.
  EXPECT_EQ(read_bytes("out.inc"), "0123456789\r\n");
}

TEST_F(ChannelFaults, AWriteRefusedAtCloseStillClosesTheChannel) {
  host_.fault = [](const std::string& operation, int) -> std::optional<int> {
    if (operation == "write") return kDiskFull;
    return std::nullopt;
  };
  Channels channels(host_);
  channels.open_channel("out.inc", 2, ChannelMode::Output);
  channels.write_line(2, "pending");
  EXPECT_EQ(error_of([&] { channels.close_channel(2); }), kDiskFull);
  EXPECT_FALSE(channels.channel(2).is_open());
  EXPECT_EQ(error_of([&] { channels.close_channel(2); }), 0);
  // The channel number is free again.
  host_.fault = nullptr;
  channels.open_channel("out.inc", 2, ChannelMode::Output);
  channels.write_line(2, "again");
  channels.close_channel(2);
  EXPECT_EQ(read_bytes("out.inc"), "again\r\n");
}

TEST_F(ChannelFaults, AReadRefusedByTheDeviceRaisesIt) {
  write_bytes("in.inc", "0123456789abcdefghij\r\nsecond\r\n");
  for (const int failing_read : {1, 2}) {
    SCOPED_TRACE("read " + std::to_string(failing_read) + " fails");
    TestHost host{std::vector<std::string>{}};
    host.fault = [failing_read](const std::string& operation, int count) -> std::optional<int> {
      if (operation == "read" && count == failing_read) return kDeviceFault;
      return std::nullopt;
    };
    Channels channels(host, 16);
    channels.open_channel("in.inc", 1, ChannelMode::Input);
    // The first read comes with at_end, the second inside the straddling line.
    const int raised = error_of([&] {
      while (!channels.at_end(1))
        channels.read_line(1);
    });
    EXPECT_EQ(raised, kDeviceFault);
    EXPECT_EQ(error_of([&] { channels.close_channel(1); }), 0);
    EXPECT_FALSE(channels.channel(1).is_open());
  }
}

TEST_F(ChannelFaults, AFailedOpenLeavesTheChannelClosed) {
  host_.fault = [](const std::string& operation, int count) -> std::optional<int> {
    if (operation == "open" && count == 1) return kTooManyFiles;
    return std::nullopt;
  };
  write_bytes("in.inc", "x\r\n");
  Channels channels(host_);
  EXPECT_EQ(error_of([&] { channels.open_channel("in.inc", 1, ChannelMode::Input); }),
            kTooManyFiles);
  EXPECT_FALSE(channels.channel(1).is_open());
  EXPECT_EQ(error_of([&] { channels.at_end(1); }), kBadChannel);
  channels.open_channel("in.inc", 1, ChannelMode::Input);
  EXPECT_EQ(channels.read_line(1), "x");
  channels.close_channel(1);
}

// A file-size limit makes the real system take fewer bytes than it is given.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    saved_signal_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, saved_signal_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  void (*saved_signal_)(int) = SIG_DFL;
  bool ok_ = false;
};

TEST_F(ChannelFaults, AFullDiskOnTheRealHost) {
  Channels channels(host_, 64);
  channels.open_channel("full.inc", 1, ChannelMode::Output);
  std::string expected;
  int raised = 0;
  {
    FileSizeLimit limit(100);
    if (!limit.ok()) GTEST_SKIP() << "cannot set a file-size limit here";
    for (int i = 0; i < 50 && raised == 0; ++i) {
      raised = error_of([&] { channels.write_line(1, "0123456789"); });
      expected += "0123456789\r\n";
    }
  }
  EXPECT_EQ(raised, kDiskFull);
  EXPECT_FALSE(channels.channel(1).is_open());
  // Every byte the system took is kept: exactly up to the limit.
  EXPECT_EQ(read_bytes("full.inc"), expected.substr(0, 100));
}

}  // namespace
}  // namespace skev
