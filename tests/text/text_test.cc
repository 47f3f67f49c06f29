/*
 * Checks the text primitives (search, slices, trimming, case, comparison, joining) mostly through
 * tables of arguments and expected results. Positions count from 1, and a search result of 0 means
 * not found. The search is also compared with a plain byte-by-byte version on generated texts.
 * Strings with a byte 0 inside carry the s suffix, because a bare literal would be cut at that
 * byte when converted. Arguments outside the domain are gathered in the last test, which looks at
 * the error number raised.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "failure/run_failure.h"
#include "test_support.h"

namespace skev {
namespace {

using namespace std::string_literals;
using skev::testing::error_of;

// Beyond the range of 32 bits, so a position narrowed to 32 bits on the way would become 0.
constexpr Position kFarPast = Position{1} << 40;
// Adding anything positive to this overflows, which exposes bounds checks written as start +
// length.
constexpr Position kHugeLength = std::numeric_limits<Position>::max();

// A text of exactly the greatest length, for the cases at the limit.
const Text kLongest(kMaxTextLength, 'x');

struct FindCase {
  Position start;
  Text text;
  Text pattern;
  Position expected;
};

TEST(FindFrom, EdgeTable) {
  // The pattern fills the last three bytes, so its one match starts at kMaxTextLength - 2, the
  // last place where three bytes fit.
  const Text near_end = kLongest.substr(0, kMaxTextLength - 3) + "abc";
  const FindCase cases[] = {
      {1, "", "", 0},
      {1, "abc", "", 1},
      {3, "abc", "", 3},
      {4, "abc", "", 0},
      {0, "", "x", 0},  // the empty text is tested before the start position
      {-5, "", "", 0},
      {3, "abc", "c", 3},
      {4, "abc", "c", 0},
      {1, "abc", "abcd", 0},
      {2, "abab", "ab", 3},
      {1, "aab", "ab", 2},  // a failed candidate does not skip the next one
      {1, "aaab", "aab", 2},
      {1, "Red", "red", 0},
      {1, "abc", "bc", 2},  // the last position at which the pattern fits
      {2, "abc", "abc", 0},
      {1, "a b", " ", 2},
      {1, "a\tb", " ", 0},
      // Every byte is data: byte 0 neither ends the text nor the pattern.
      {1, "a\0b\0c"s, "\0c"s, 4},
      {1, "a\0b"s, "\0"s, 2},
      {1, "ab\0"s, "b\0x"s, 0},
      {1, "\xff\xfe\xff\xff", "\xff\xff", 3},
      {1, "a\x80", "\x80", 2},
      {1, "\x7f", "\xff", 0},
      // Starts far past the end: the greatest text, and no wrap-around.
      {kMaxTextLength + 9, kLongest, "x", 0},
      {kMaxTextLength + 9, kLongest, "", 0},
      {kMaxTextLength, kLongest, "", kMaxTextLength},
      {kMaxTextLength, kLongest, "x", kMaxTextLength},
      {kMaxTextLength, kLongest, "xx", 0},
      {kFarPast, "abc", "", 0},
      {kHugeLength, "abc", "a", 0},
      {1, near_end, "abc", kMaxTextLength - 2},
      {kMaxTextLength - 2, near_end, "abc", kMaxTextLength - 2},
      {kMaxTextLength - 1, near_end, "abc", 0},
  };
  for (const FindCase& c : cases) {
    // Only the first 20 bytes are printed, with the full size beside them, since some texts are of
    // the greatest length.
    SCOPED_TRACE("find_from(" + std::to_string(c.start) + ", " +
                 ::testing::PrintToString(c.text.substr(0, 20)) + " (" +
                 std::to_string(c.text.size()) + " bytes), " + ::testing::PrintToString(c.pattern) +
                 ")");
    EXPECT_EQ(find_from(c.start, c.text, c.pattern), c.expected);
  }
}

// The search as its rule is written: every candidate in order, byte by byte.
Position plain_find(Position start, const Text& text, const Text& pattern) {
  // The order of these tests is part of the rule: an empty text gives 0 even for an empty pattern,
  // and an empty pattern gives back `start` only when that lies within the text. `start` must be
  // at least 1, because candidate - 1 is used as an index.
  const auto length = static_cast<Position>(text.size());
  const auto needed = static_cast<Position>(pattern.size());
  if (text.empty()) return 0;
  if (start > length) return 0;
  if (pattern.empty()) return start;
  // The bound is the position of the candidate's last byte. For "ab" in "abab" from 2, candidate 2
  // fails on 'b', then candidate 3 ends at 3 + 2 - 1 = 4, still inside, and agrees. A pattern
  // longer than what remains never enters the loop, which leaves 0.
  for (Position candidate = start; candidate + needed - 1 <= length; ++candidate) {
    bool agrees = true;
    for (Position i = 0; i < needed && agrees; ++i) {
      agrees =
          text[static_cast<std::size_t>(candidate - 1 + i)] == pattern[static_cast<std::size_t>(i)];
    }
    if (agrees) return candidate;
  }
  return 0;
}

TEST(FindFrom, AgreesWithThePlainScanOnGeneratedTexts) {
  // A small alphabet makes near-misses and overlaps common.
  const char alphabet[] = {'a', 'b', '\0', '\xff', ' '};
  // A fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 random(20240517);
  // Lengths run from 0 to `most` inclusive, so empty texts and empty patterns turn up as well.
  auto generate = [&](std::size_t most) {
    Text text(random() % (most + 1), 'a');
    for (char& byte : text)
      byte = alphabet[random() % sizeof alphabet];
    return text;
  };
  for (int round = 0; round < 20000; ++round) {
    const Text text = generate(24);
    const Text pattern = generate(4);
    // Runs from 1 to size + 3, which takes in starts just past the end but leaves out 0, an
    // argument that raises an error. An empty text is searched from 1, 2 or 3.
    const auto start = static_cast<Position>(1 + random() % (text.size() + 3));
    ASSERT_EQ(find_from(start, text, pattern), plain_find(start, text, pattern))
        << "find_from(" << start << ", " << ::testing::PrintToString(text) << ", "
        << ::testing::PrintToString(pattern) << ")";
  }
}

// `start` counts from 1 and `length` is an upper limit: from 3 with length 5, "abc" yields just
// "c".
struct MidCase {
  Text text;
  Position start;
  Position length;
  Text expected;
};

// A start past the end gives the empty text rather than an error, and a length that reaches too
// far is cut to what is there.
TEST(MidPart, EdgeTable) {
  const MidCase cases[] = {
      {"abc", 4, 1, ""},
      {"abc", 9, kMaxTextLength, ""},
      {"abc", 2, 0, ""},
      {"abc", 2, kMaxTextLength, "bc"},
      {"abc", 3, 5, "c"},
      {"abc", 1, 3, "abc"},
      {"abc", 1, 2, "ab"},
      {"abc", 3, 1, "c"},
      {"", 1, kMaxTextLength, ""},
      {"", 1, 0, ""},
      {"abc", kFarPast, kMaxTextLength, ""},
      {"abc", 2, kHugeLength, "bc"},  // start + length would overflow
      {"abc", kHugeLength, kHugeLength, ""},
      {"a\0b\0"s, 2, 2, "\0b"s},
      {"\x80\xff\x01", 2, kMaxTextLength, "\xff\x01"},
      {kLongest, kMaxTextLength, kMaxTextLength, "x"},
      {kLongest, kMaxTextLength + 9, kMaxTextLength, ""},
      {kLongest, 1, kMaxTextLength, kLongest},
  };
  for (const MidCase& c : cases) {
    SCOPED_TRACE("mid_part(" + ::testing::PrintToString(c.text.substr(0, 20)) + " (" +
                 std::to_string(c.text.size()) + " bytes), " + std::to_string(c.start) + ", " +
                 std::to_string(c.length) + ")");
    EXPECT_EQ(mid_part(c.text, c.start, c.length), c.expected);
    // The view form must cover the same bytes as the copying form, so both are held to one
    // expectation.
    EXPECT_EQ(mid_view(c.text, c.start, c.length), c.expected);
  }
}

struct RightCase {
  Text text;
  Position n;
  Text expected;
};

// Asking for more bytes than there are returns the whole text without padding: 7 of "abc" is
// "abc".
TEST(RightPart, EdgeTable) {
  const RightCase cases[] = {
      {"   ", 4, "   "},
      {"   X.POV", 4, ".POV"},
      {"abc", 0, ""},
      {"abc", 7, "abc"},
      {"abc", 3, "abc"},
      {"abc", 2, "bc"},
      {"", 0, ""},
      {"", 4, ""},
      {"abc", kHugeLength, "abc"},
      {"ab\0"s, 1, "\0"s},
      {"\xfe\xff", 1, "\xff"},
  };
  for (const RightCase& c : cases) {
    SCOPED_TRACE("right_part(" + ::testing::PrintToString(c.text) + ", " + std::to_string(c.n) +
                 ")");
    EXPECT_EQ(right_part(c.text, c.n), c.expected);
  }
}

// Both results start from the original `text`; neither is the other trimmed again.
struct TrimCase {
  Text text;
  Text leading_trimmed;
  Text trailing_trimmed;
};

// Blanks inside the text stay, and a tab or carriage return stops the trimming: "a\t  " loses its
// two trailing blanks but keeps the tab.
TEST(TrimBlanks, EdgeTable) {
  const TrimCase cases[] = {
      {"  a b  ", "a b  ", "  a b"},
      {"", "", ""},
      {" ", "", ""},
      {"     ", "", ""},
      {"abc", "abc", "abc"},
      {"a\t", "a\t", "a\t"},
      {"a\t  ", "a\t  ", "a\t"},
      {"  \ta", "\ta", "  \ta"},
      {" \r ", "\r ", " \r"},
      // Only byte 32 is a blank: not byte 0, not a non-breaking space.
      {" \0 "s, "\0 "s, " \0"s},
      {" \xa0 ", "\xa0 ", " \xa0"},
  };
  for (const TrimCase& c : cases) {
    SCOPED_TRACE("text " + ::testing::PrintToString(c.text));
    EXPECT_EQ(trim_leading_blanks(c.text), c.leading_trimmed);
    EXPECT_EQ(trim_trailing_blanks(c.text), c.trailing_trimmed);
  }
}

TEST(UpperCase, ChangesOnlyTheLowerCaseLetters) {
  EXPECT_EQ(upper_case("scene.pov"), "SCENE.POV");
  // These bytes border the two letter ranges, where a bound that is off by one would show: '`' and
  // '{' enclose the lower-case letters, '@' and '[' the upper-case ones.
  EXPECT_EQ(upper_case("{|}~`@[\\]^_"), "{|}~`@[\\]^_");
  EXPECT_EQ(upper_case(""), "");
  // All 256 bytes go through in one text, so byte 0 and those above 127 are covered and must come
  // back unchanged.
  Text every_byte;
  for (int code = 0; code <= 255; ++code)
    every_byte += static_cast<char>(code);
  const Text upper = upper_case(every_byte);
  ASSERT_EQ(upper.size(), 256u);
  for (int code = 0; code <= 255; ++code) {
    const int expected = code >= 'a' && code <= 'z' ? code - 32 : code;
    // The cast matters where char is signed: byte 200 would otherwise compare as -56.
    EXPECT_EQ(static_cast<unsigned char>(upper[static_cast<std::size_t>(code)]), expected)
        << "byte " << code;
  }
}

struct EqualCase {
  Text a;
  Text b;
  bool expected;
};

TEST(TextsEqual, EdgeTable) {
  const EqualCase cases[] = {
      {"", "", true},
      {"Red", "Red", true},
      {"Red", "red", false},
      {"Red", "Red ", false},
      {"", " ", false},
      {"a\0b"s, "a\0b"s, true},
      {"a\0b"s, "a\0c"s, false},  // a comparison that stops at byte 0 would say equal
      {"a", "a\0"s, false},
      {"\xff", "\x7f", false},
  };
  for (const EqualCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.a) + " vs " + ::testing::PrintToString(c.b));
    EXPECT_EQ(texts_equal(c.a, c.b), c.expected);
    // Swapped as well, so a text and its longer extension, such as "a" and "a\0", are told apart
    // whichever comes first.
    EXPECT_EQ(texts_equal(c.b, c.a), c.expected);
  }
}

struct ConcatenateCase {
  Text a;
  Text b;
  Text expected;
};

// The joined length may reach kMaxTextLength exactly: kLongest without its first byte, plus "X",
// just fits. One byte more belongs to the error cases in the last test.
TEST(Concatenate, EdgeTable) {
  const ConcatenateCase cases[] = {
      {"", "X", "X"},
      {"X", "", "X"},
      {"", "", ""},
      {"   ", "A.POV", "   A.POV"},
      {"a\0"s, "\0b"s, "a\0\0b"s},
      {kLongest.substr(1), "X", kLongest.substr(1) + "X"},
      {kLongest, "", kLongest},
      {"", kLongest, kLongest},
  };
  for (const ConcatenateCase& c : cases) {
    SCOPED_TRACE("concatenate of " + std::to_string(c.a.size()) + " and " +
                 std::to_string(c.b.size()) + " bytes");
    EXPECT_EQ(concatenate(c.a, c.b), c.expected);
  }
}

TEST(TextOfByte, HoldsTheByte) {
  // Both ends of the range, plus 127 and 128, where a signed char turns negative.
  for (int code : {0, 34, 127, 128, 255}) {
    const Text text = text_of_byte(code);
    ASSERT_EQ(text.size(), 1u) << "byte " << code;
    EXPECT_EQ(static_cast<unsigned char>(text[0]), code);
  }
}

TEST(TextLength, CountsEveryByte) {
  EXPECT_EQ(text_length(""), 0);
  EXPECT_EQ(text_length("a\0b"s), 3);
  EXPECT_EQ(text_length(kLongest), kMaxTextLength);
}

// Bad arguments must raise even where the answer looks obvious, as with an empty text, an empty
// pattern or a start past the end, so the domain check has to come before such shortcuts. Joining
// 16384 and 16384 bytes makes 32768, one over the limit, though neither text is long by itself.
TEST(TextOperations, ArgumentsOutsideTheDomainRaiseFive) {
  struct Call {
    const char* what;
    // Wrapped in a function so that the failure is raised inside error_of, which catches it, and
    // not while the table is being built.
    std::function<void()> call;
  };
  const Call calls[] = {
      {"find_from start 0", [] { find_from(0, "abc", "a"); }},
      {"find_from start 0, empty pattern", [] { find_from(0, "abc", ""); }},
      {"find_from start -1", [] { find_from(-1, "abc", "a"); }},
      {"mid_part start 0", [] { mid_part("abc", 0, 1); }},
      {"mid_part start 0 of the empty text", [] { mid_part("", 0, 1); }},
      {"mid_part start -1", [] { mid_part("abc", -1, 1); }},
      {"mid_part length -1", [] { mid_part("abc", 1, -1); }},
      {"mid_part length -1 past the end", [] { mid_part("abc", 9, -1); }},
      {"mid_view start 0", [] { mid_view("abc", 0, 1); }},
      {"mid_view length -1", [] { mid_view("abc", 1, -1); }},
      {"right_part -1", [] { right_part("abc", -1); }},
      {"right_part -1 of the empty text", [] { right_part("", -1); }},
      {"concatenate 32767 and 1", [] { concatenate(kLongest, "X"); }},
      {"concatenate 1 and 32767", [] { concatenate("X", kLongest); }},
      {"concatenate 16384 and 16384", [] { concatenate(Text(16384, 'a'), Text(16384, 'b')); }},
      {"text_of_byte -1", [] { text_of_byte(-1); }},
      {"text_of_byte 256", [] { text_of_byte(256); }},
  };
  for (const Call& c : calls) {
    // A call that returns normally yields 0 here, so a missing check shows up as a mismatch under
    // its own label.
    EXPECT_EQ(error_of(c.call), kBadArgument) << c.what;
  }
}

}  // namespace
}  // namespace skev
