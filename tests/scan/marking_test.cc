#include "scan/marking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "channel/channel.h"
#include "failure/run_failure.h"
#include "test_support.h"

namespace skev {
namespace {

using namespace std::string_literals;
using testing::TestHost;

// Marks one line against a catalogue of `names` and returns the marked ones.
std::vector<std::string> marked_by(const std::vector<std::string>& names, const std::string& line) {
  DeclarationCatalogue catalogue;
  Marker marker(catalogue);
  for (const auto& name : names)
    catalogue.add(name);
  marker.mark_line(line);
  std::vector<std::string> marked;
  for (int index = 0; index < catalogue.count(); ++index) {
    const CatalogueEntry& entry = catalogue.entry(index);
    if (entry.referenced) marked.push_back(entry.name);
    // The fast marking must agree with the plain rule, entry by entry.
    EXPECT_EQ(entry.referenced, line_uses_name(line, entry.name))
        << "'" << entry.name << "' in '" << line << "'";
  }
  return marked;
}

TEST(MarkLine, ANameIsUsedWhenItsFirstOccurrenceEndsAWord) {
  using Names = std::vector<std::string>;
  const struct {
    std::string line;
    Names names;
    Names marked;
  } cases[] = {
      {"pigment { color Red }", {"Red"}, {"Red"}},
      {"pigment {Red}", {"Red"}, {}},
      {"color Red", {"Red"}, {"Red"}},
      {"DarkRed x", {"Red"}, {"Red"}},
      {"Redder Red", {"Red"}, {}},
      {"RED ", {"Red"}, {}},
      {"Red,", {"Red"}, {}},
      {"// Red is not used", {"Red"}, {"Red"}},
      {"#declare Red = color red 1", {"Red"}, {"Red"}},
      {"Red Blue", {"Red", "Blue", "Red"}, {"Red", "Blue", "Red"}},
      {"[0 Clear] White*0.6", {"Clear", "White"}, {}},
      {"Glass_Finish= 1", {"Glass_Finish="}, {"Glass_Finish="}},
      {"a\tRed\tb Red", {"Red\tb"}, {"Red\tb"}},
      {" leading blank", {"", "leading"}, {"", "leading"}},
      {"no leading blank", {""}, {}},
      {"", {"", "Red"}, {}},
      {"   ", {"", "Red"}, {""}},
      {"T_Stone1 T_Stone10",
       {"T_Stone1", "T_Stone10", "Stone1"},
       {"T_Stone1", "T_Stone10", "Stone1"}},
      {"T_Stone10 T_Stone1", {"T_Stone1", "Stone1"}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(marked_by(c.names, c.line), c.marked) << "line '" << c.line << "'";
  }
}

TEST(MarkLine, FlagsOnlyEverGoFromFalseToTrue) {
  DeclarationCatalogue catalogue;
  Marker marker(catalogue);
  catalogue.add("Red");
  catalogue.add("Blue");
  marker.mark_line("Red ");
  marker.mark_line("Redder");
  marker.mark_line("nothing here");
  marker.mark_line("Blue");
  EXPECT_TRUE(catalogue.entry(0).referenced);
  EXPECT_TRUE(catalogue.entry(1).referenced);
  EXPECT_EQ(catalogue.unreferenced_count(), 0);
  marker.mark_line("Red Blue");  // with nothing left to mark, lines are not even looked at
  EXPECT_TRUE(catalogue.entry(0).referenced);
}

// Bytes of text files in which names, blanks and line ends of every kind
// meet: CR LF, a lone CR, an LF just before a CR, byte 0 and byte 26, lines
// over the length limit and lines with hundreds of blanks.
class FileGenerator {
 public:
  explicit FileGenerator(unsigned seed) : random_(seed) {}

  std::vector<std::string> names() {
    std::vector<std::string> names = {"", "a", "ab", "b a", "Red", "x1", "T_Stone1", "T_Stone10"};
    for (int i = roll(8); i > 0; --i)
      names.push_back(word());
    // Or many, so that some are still unused deep into a file.
    for (int i = roll(2) * 60; i > 0; --i)
      names.push_back("Nm_" + std::to_string(roll(1000)));
    for (int i = roll(3) * 6; i > 0; --i)
      names.push_back("Col_Oak_" + std::to_string(roll(10000)));
    // Now and then a name that ends with a byte above 127, which the scan
    // looks up in a table of its own.
    if (roll(4) == 0) names.push_back("Nm_\xe9");
    // And now and then none shorter than four bytes, the empty name among
    // them: the names the quickest checks are for.
    const bool long_only = roll(3) == 0;
    // Or only those that end with a digit from `low` to `high`, as in a
    // generated scene: a set of last bytes that may be a range.
    const bool digit_ends = roll(4) == 0;
    const char low = static_cast<char>('0' + roll(10));
    const char high = static_cast<char>(low + roll('9' - low + 1));
    // Distinct, as the catalogue's are.
    std::set<std::string> seen;
    std::vector<std::string> distinct;
    for (auto& name : names) {
      if (long_only && name.size() < 4) continue;
      if (digit_ends && (name.empty() || name.back() < low || name.back() > high)) continue;
      if (seen.insert(name).second) distinct.push_back(name);
    }
    if (distinct.empty()) distinct.push_back(std::string("n_") + low);
    return distinct;
  }

  std::string file(const std::vector<std::string>& names) {
    if (roll(3) == 0) return plain_file(names);
    std::string bytes;
    for (int piece = roll(400); piece > 0; --piece) {
      const int pick = roll(100);
      if (pick < 30) {
        bytes += names[roll(static_cast<int>(names.size()))];
      } else if (pick < 55) {
        bytes += ' ';
      } else if (pick < 70) {
        bytes += "\r\n";
      } else if (pick < 85) {
        bytes += word();
      } else if (pick < 88) {
        bytes += "\r"s;
      } else if (pick < 90) {
        bytes += "\n"s;
      } else if (pick < 91) {
        bytes += "\0"s;
      } else if (pick < 92) {
        bytes += "\x1a"s;
      } else if (pick < 93) {
        // Blanks by the hundred, and candidate names past what is kept.
        bytes += std::string(300 + roll(2), ' ') + "a";
        const std::string& name = names[roll(static_cast<int>(names.size()))];
        for (int i = 250 + roll(10); i > 0; --i)
          bytes += name + ' ';
      } else if (pick < 94 && roll(10) == 0) {
        bytes += std::string(32766 + roll(3), 'v');  // about the longest line
      } else {
        bytes += static_cast<char>(roll(256));
      }
    }
    return bytes;
  }

  // Long runs of CR LF lines of words, names and blanks, the case the bulk
  // scan is for, now and then spoilt by a byte that needs a closer look.
  std::string plain_file(const std::vector<std::string>& names) {
    static const char* const kSpoilers[] = {"\n", "\t", "\r", "\x1a", "", "\r\n"};
    std::string bytes;
    for (int line = roll(200); line > 0; --line) {
      for (int piece = roll(12); piece > 0; --piece) {
        bytes += roll(4) == 0 ? names[roll(static_cast<int>(names.size()))] : word();
        if (roll(3) != 0) bytes += ' ';
      }
      if (roll(40) == 0) bytes += kSpoilers[roll(6)];
      if (roll(200) == 0) bytes += "\0"s;
      bytes += "\r\n";
    }
    return bytes;
  }

  int roll(int below) { return static_cast<int>(random_() % static_cast<unsigned>(below)); }

 private:
  std::string word() {
    static const char* const kWords[] = {"Red", "ed",  "T_Stone1", "0",       "{Red}",
                                         "a",   "1.5", "<1, 2>,",  "texture", "}"};
    return kWords[roll(10)];
  }

  std::mt19937 random_;
};

std::vector<bool> marks_of(const DeclarationCatalogue& catalogue) {
  std::vector<bool> marks;
  for (int index = 0; index < catalogue.count(); ++index)
    marks.push_back(catalogue.entry(index).referenced);
  return marks;
}

// The lines at the start of `bytes` that read as their bytes before a CR LF:
// the longest run that mark_plain_lines may take.
std::vector<std::string> plain_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  for (std::size_t at = 0;;) {
    const std::size_t cr = bytes.find_first_of("\r\0\x1a"s, at);
    if (cr == std::string::npos || bytes[cr] != '\r' || cr + 1 >= bytes.size() ||
        bytes[cr + 1] != '\n' || (cr > at && bytes[cr - 1] == '\n') ||
        cr - at >= static_cast<std::size_t>(kMaxTextLength)) {
      return lines;
    }
    lines.push_back(bytes.substr(at, cr - at));
    at = cr + 2;
  }
}

// Marks with the plain lines at the start of `bytes` against a catalogue
// of `names`, and holds what was taken, counted and marked to the plain rule.
// The byte `after` lies just past them, as the rest of a buffer may.
void expect_plain_lines_marked_as_the_rule_does(const std::vector<std::string>& names,
                                                const std::string& bytes, char after = '\0') {
  DeclarationCatalogue catalogue;
  Marker marker(catalogue);
  for (const auto& name : names)
    catalogue.add(name);
  std::uint64_t lines = 7;
  const std::string buffer = bytes + after;
  const std::size_t taken = marker.mark_plain_lines(TextView(buffer.data(), bytes.size()), lines);

  // It takes a run of whole plain lines from the start: all of them, or
  // it stops before a line with more candidate names than it keeps.
  const std::vector<std::string> plain = plain_lines(bytes);
  std::size_t expected = 0, count = 0;
  for (; count < plain.size() && expected < taken; ++count)
    expected += plain[count].size() + 2;
  ASSERT_EQ(taken, expected) << "not at a line end";
  ASSERT_EQ(lines, 7 + count);
  if (count < plain.size()) {
    ASSERT_GE(std::count(plain[count].begin(), plain[count].end(), ' '), 256)
        << "stopped before the plain line " << ::testing::PrintToString(plain[count]);
  }
  std::vector<bool> expected_marks(names.size(), false);
  for (std::size_t line = 0; line < count; ++line) {
    for (std::size_t id = 0; id < names.size(); ++id) {
      if (line_uses_name(plain[line], names[id])) expected_marks[id] = true;
    }
  }
  ASSERT_EQ(marks_of(catalogue), expected_marks);
}

TEST(MarkerPlainLines, TakesThePlainLinesAndMarksAsTheRuleDoes) {
  testing::for_each_scan_form([&](const std::string& form) {
    SCOPED_TRACE(form);
    FileGenerator generate(2024);
    for (int round = 0; round < 3000; ++round) {
      const std::vector<std::string> names = generate.names();
      const std::string bytes = generate.file(names);
      SCOPED_TRACE("round " + std::to_string(round) + ": " +
                   ::testing::PrintToString(bytes.substr(0, 200)));
      expect_plain_lines_marked_as_the_rule_does(names, bytes);
      if (::testing::Test::HasFatalFailure()) return;
    }
  });
}

// Where every name in sight is marked, a long run of short lines is taken
// many blocks at a time: each byte that spoils a run, an empty line, a line
// end cut short or a use of a live name, placed at every offset of the first
// groups of blocks, must leave what the plain rule does. The live name
// stands in an early line too, unused: a use looked for from a line start
// that the scan got wrong would find that occurrence first.
TEST(MarkerPlainLines, QuietRunsStopWhereTheRuleDoes) {
  testing::for_each_scan_form([&](const std::string& form) {
    SCOPED_TRACE(form);
    const std::vector<std::string> names = {"Red", "Blue", "T_Stone1"};
    std::string run = "Red T_Stone1\r\n";
    for (int line = 0; run.size() < 1400; ++line) {
      run += line == 10      ? "Bluex 1.5\r\n"
             : line % 3 == 0 ? "texture { Red }\r\n"
                             : std::string(line % 7, 'v') + " 1.5 x\r\n";
    }
    const std::string kPlaced[] = {"\r", "\n", "\0"s, "\x1a", " Blue", "\r\n\r\n", "\r\r\n"};
    for (const std::string& placed : kPlaced) {
      for (std::size_t offset = 200; offset < 1100; ++offset) {
        std::string bytes = run;
        bytes.insert(offset, placed);
        SCOPED_TRACE(::testing::PrintToString(placed) + " at " + std::to_string(offset));
        expect_plain_lines_marked_as_the_rule_does(names, bytes);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  });
}

// The quiet runs' batches of eight blocks start at byte 64 and every 512
// bytes after it: a CR LF cut after its CR right at a batch's end, and a
// line near the length limit begun at many offsets of a batch, must be
// taken or refused as the plain rule does.
TEST(MarkerPlainLines, QuietRunsKeepTheLineEndAndLengthRules) {
  testing::for_each_scan_form([&](const std::string& form) {
    SCOPED_TRACE(form);
    const std::vector<std::string> names = {"Red", "Blue", "T_Stone1"};
    std::string run = "Red T_Stone1\r\n";
    for (int line = 0; run.size() < 1400; ++line)
      run += line % 3 == 0 ? "texture { Red }\r\n" : std::string(line % 7, 'v') + " 1.5 x\r\n";
    int cut_at_batch_end = 0;
    for (std::size_t pad = 0; pad < 24; ++pad) {
      const std::string padded = std::string(pad, 'v') + run;
      const std::size_t cr = padded.find('\r', 1080);
      cut_at_batch_end += cr + 1 == 64 + 2 * 512 ? 1 : 0;
      SCOPED_TRACE("cut after the CR at " + std::to_string(cr));
      expect_plain_lines_marked_as_the_rule_does(names, padded.substr(0, cr + 1), '\n');
      if (::testing::Test::HasFatalFailure()) return;
    }
    EXPECT_GT(cut_at_batch_end, 0);
    for (const std::size_t length : {32765, 32766, 32767, 32768}) {
      std::string line;
      while (line.size() < length)
        line += "vv 1.5 ";
      line.resize(length);
      for (std::size_t lead = 0; lead < 600; lead += 23) {
        const std::string bytes =
            "Red T_Stone1\r\n" + std::string(lead, 'v') + "\r\n" + line + "\r\n" + run.substr(14);
        SCOPED_TRACE("a line of " + std::to_string(length) + " after " + std::to_string(lead));
        expect_plain_lines_marked_as_the_rule_does(names, bytes);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  });
}

TEST(MarkerLines, MarksAndCountsAsReadingLineByLine) {
  testing::for_each_scan_form([&](const std::string& form) {
    SCOPED_TRACE(form);
    // Through a channel whose small buffers cut lines at every place: the
    // bulk scan and the lines read one by one between its runs must together
    // mark and count what reading every line alone does.
    FileGenerator generate(77);
    testing::ScratchDir scratch;
    for (int round = 0; round < 600; ++round) {
      const std::vector<std::string> names = generate.names();
      const std::string bytes = generate.file(names);
      SCOPED_TRACE("round " + std::to_string(round));
      testing::write_bytes("case.txt", bytes);
      const std::size_t buffer = 16 + static_cast<std::size_t>(generate.roll(300));
      const auto run = [&](bool bulk) {
        TestHost host({});
        Channels channels(host, buffer);
        DeclarationCatalogue catalogue;
        Marker marker(catalogue);
        for (const auto& name : names)
          catalogue.add(name);
        channels.open_channel("case.txt", 1, ChannelMode::Input);
        std::uint64_t lines = 0, counted = 0;
        try {
          if (bulk) {
            lines = marker.mark_lines(channels, 1, counted);
          } else {
            while (!channels.at_end(1)) {
              ++lines;
              marker.mark_line(channels.read_line(1));
            }
          }
        } catch (const RunFailure& failure) {
          return std::make_tuple(marks_of(catalogue), bulk ? counted : lines, failure.error_number);
        }
        if (bulk) {
          EXPECT_EQ(counted, lines);
        }
        return std::make_tuple(marks_of(catalogue), lines, 0);
      };
      const auto one_by_one = run(false);
      const auto bulk = run(true);
      ASSERT_EQ(std::get<2>(bulk), std::get<2>(one_by_one)) << "error number";
      ASSERT_EQ(std::get<0>(bulk), std::get<0>(one_by_one)) << "marks";
      // Lines counted, up to and including one that failed to be read.
      ASSERT_EQ(std::get<1>(bulk), std::get<1>(one_by_one)) << "lines";
    }
  });
}

}  // namespace
}  // namespace skev
