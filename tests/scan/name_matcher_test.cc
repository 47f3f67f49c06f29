#include "scan/name_matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "scan/marking.h"

namespace skev {
namespace {

using namespace std::string_literals;

// The ids `matcher` reports for `line`, sorted, with `skipped` left out.
// Each id may be reported once per line at most.
std::vector<int> matcher_uses(NameMatcher& matcher, TextView line, const std::set<int>& skipped) {
  std::vector<int> used;
  matcher.find_uses(
      line, [&](int id) { return skipped.count(id) != 0; }, [&](int id) { used.push_back(id); });
  std::sort(used.begin(), used.end());
  EXPECT_TRUE(std::adjacent_find(used.begin(), used.end()) == used.end())
      << "an id reported twice for " << ::testing::PrintToString(Text(line));
  return used;
}

// What the plain rule says, name by name. The empty name has its own rule in
// mark_line and is not the matcher's to find.
std::vector<int> reference_uses(const std::vector<Text>& names, TextView line,
                                const std::set<int>& skipped) {
  std::vector<int> used;
  for (int id = 0; id < static_cast<int>(names.size()); ++id) {
    if (names[id].empty() || skipped.count(id) != 0) continue;
    if (line_uses_name(line, names[id])) used.push_back(id);
  }
  return used;
}

std::vector<TextView> views_of(const std::vector<Text>& names) {
  return {names.begin(), names.end()};
}

std::string shown(const std::vector<Text>& names, const std::vector<int>& ids) {
  std::string out;
  for (int id : ids)
    out += ::testing::PrintToString(names[id]) + " ";
  return out;
}

void expect_agreement(const std::vector<Text>& names, const std::vector<Text>& lines) {
  NameMatcher matcher(views_of(names));
  const std::set<int> none;
  for (const Text& line : lines) {
    const std::vector<int> expected = reference_uses(names, line, none);
    const std::vector<int> got = matcher_uses(matcher, line, none);
    ASSERT_EQ(got, expected) << "line " << ::testing::PrintToString(line)
                             << "\n  matcher: " << shown(names, got)
                             << "\n  reference: " << shown(names, expected);
  }
}

TEST(NameMatcher, AgreesWithThePlainRuleOnEverySmallLine) {
  // Every name of up to three letters of "ab", against every line of up to
  // seven bytes of "ab ": prefixes, suffixes, overlaps and repeats of each
  // other, at every place before a blank and at the line end.
  std::vector<Text> names;
  for (std::size_t length = 1; length <= 3; ++length) {
    for (unsigned bits = 0; bits < (1u << length); ++bits) {
      Text name;
      for (std::size_t i = 0; i < length; ++i)
        name += (bits >> i) & 1 ? 'b' : 'a';
      names.push_back(name);
    }
  }
  std::vector<Text> lines = {""};
  for (std::size_t begin = 0, length = 1; length <= 7; ++length) {
    const std::size_t end = lines.size();
    for (std::size_t i = begin; i < end; ++i) {
      for (const char byte : {'a', 'b', ' '})
        lines.push_back(lines[i] + byte);
    }
    begin = end;
  }
  expect_agreement(names, lines);
}

// Catalogues built to make names collide: prefixes, suffixes and middles of
// each other, joined names, long names that share their last 64 bytes, names
// with blanks, and bytes from all over 0 to 255.
class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}

  char any_byte() {
    static const char common[] = {'a', 'b', 'c', '\0', '\xff', '\x80', '\t', '{'};
    if (roll(8) == 0) return static_cast<char>(roll(256));
    return common[roll(sizeof common)];
  }

  Text short_name() {
    Text name(1 + roll(5), 'a');
    for (char& byte : name)
      byte = any_byte();
    return name;
  }

  std::vector<Text> catalogue() {
    std::vector<Text> names;
    const std::size_t bases = 4 + roll(10);
    for (std::size_t i = 0; i < bases; ++i) {
      const Text base = short_name();
      names.push_back(base);
      const std::size_t cut = roll(base.size());
      names.push_back(base.substr(0, cut + 1));            // a prefix
      names.push_back(base.substr(cut));                   // a suffix
      names.push_back(base.substr(roll(base.size()), 2));  // a middle
      names.push_back(base + base);                        // a repeat
    }
    names.push_back(names[roll(names.size())] + names[roll(names.size())]);
    // Long names: the matcher tells them apart by what precedes the last 64 bytes.
    Text tail(64, 'a');
    for (char& byte : tail)
      byte = roll(4) == 0 ? 'b' : 'a';
    names.push_back(tail);
    names.push_back(tail.substr(1));
    names.push_back("b" + tail);
    for (int i = 0; i < 4; ++i) {
      Text head(1 + roll(80), 'a');
      for (char& byte : head)
        byte = roll(3) == 0 ? 'b' : 'a';
      names.push_back(head + tail);
    }
    names.push_back("a b");  // never used: the word at its occurrence stops at the blank
    names.push_back(names[roll(names.size())] + " ");
    names.push_back("");
    // Distinct names, as the catalogue gives them.
    std::vector<Text> distinct;
    std::set<Text> seen;
    for (Text& name : names) {
      if (seen.insert(name).second) distinct.push_back(std::move(name));
    }
    return distinct;
  }

  Text line(const std::vector<Text>& names) {
    Text line;
    const std::size_t pieces = roll(9);
    for (std::size_t i = 0; i < pieces; ++i) {
      switch (roll(5)) {
        case 0:
        case 1:
          line += names[roll(names.size())];
          break;
        case 2:
          line += ' ';
          break;
        case 3:
          line += any_byte();
          break;
        default:
          line += names[roll(names.size())] + ' ';
          break;
      }
    }
    return line;
  }

  std::size_t roll(std::size_t below) { return below == 0 ? 0 : random_() % below; }

 private:
  std::mt19937 random_;
};

TEST(NameMatcher, AgreesWithThePlainRuleOnGeneratedCatalogues) {
  Generator generate(12345);
  for (int round = 0; round < 400; ++round) {
    const std::vector<Text> names = generate.catalogue();
    std::vector<Text> lines;
    for (int i = 0; i < 60; ++i)
      lines.push_back(generate.line(names));
    SCOPED_TRACE("catalogue " + std::to_string(round) + " of " + std::to_string(names.size()) +
                 " names");
    expect_agreement(names, lines);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(NameMatcher, SkippedNamesAreNeverReported) {
  // As in marking: a name once used is skipped on every later line, and on
  // some lines an arbitrary set is skipped too.
  Generator generate(99);
  for (int round = 0; round < 200; ++round) {
    const std::vector<Text> names = generate.catalogue();
    NameMatcher matcher(views_of(names));
    std::set<int> marked;
    for (int i = 0; i < 60; ++i) {
      const Text line = generate.line(names);
      std::set<int> skipped = marked;
      if (i % 3 == 0) {
        for (int id = 0; id < static_cast<int>(names.size()); ++id) {
          if (generate.roll(2) == 0) skipped.insert(id);
        }
      }
      const std::vector<int> expected = reference_uses(names, line, skipped);
      const std::vector<int> got = matcher_uses(matcher, line, skipped);
      ASSERT_EQ(got, expected) << "catalogue " << round << ", line "
                               << ::testing::PrintToString(line);
      marked.insert(got.begin(), got.end());
      // As mark_line does: a marked name is retired for good.
      for (const int id : got)
        matcher.retire(id);
    }
  }
}

TEST(NameMatcher, RetiredNamesAreNeverReportedAgain) {
  // "b", "ab" and "cab" share one path of the trie; retiring one of them
  // must leave the others found.
  const std::vector<Text> names = {"b", "ab", "cab"};
  NameMatcher matcher(views_of(names));
  EXPECT_EQ(matcher_uses(matcher, "cab", {}), (std::vector<int>{0, 1, 2}));
  matcher.retire(1);
  EXPECT_EQ(matcher_uses(matcher, "cab", {}), (std::vector<int>{0, 2}));
  EXPECT_EQ(matcher_uses(matcher, "x ab", {}), (std::vector<int>{0}));
  matcher.retire(0);
  matcher.retire(2);
  EXPECT_EQ(matcher_uses(matcher, "cab b ab", {}), (std::vector<int>{}));
}

TEST(NameMatcher, LongNamesAreCheckedInFull) {
  const Text tail(64, 't');
  const std::vector<Text> names = {tail, "a"s + tail, "ba"s + tail, std::string(100, 'a') + tail,
                                   "x"s + std::string(64, 'a') + tail};
  const std::vector<Text> lines = {
      tail,
      "a"s + tail,
      "ba"s + tail,
      "cba"s + tail + " ",
      std::string(100, 'a') + tail,
      std::string(99, 'a') + tail,
      "x"s + std::string(64, 'a') + tail,
      "y"s + std::string(64, 'a') + tail,
      // The first occurrence is not at a line end or before a blank.
      "a"s + tail + "x a" + tail,
      "a"s + tail + " a" + tail,
      tail.substr(1),
  };
  expect_agreement(names, lines);
}

// Names told apart by their last few bytes are indexed only that deep:
// a word that ends with those bytes and differs before them, anywhere from
// the first byte to the one just before, must not count as a use.
TEST(NameMatcher, NamesIndexedInPartAreCheckedInFull) {
  const std::vector<Text> names = {"Pig_Walnut_0001", "Pig_Walnut_0002", "Col_Oak_0011",
                                   "Stone1",          "T_Stone1",        "Tex_0001x"};
  const std::vector<Text> lines = {
      "Pig_Walnut_0001",
      "Xig_Walnut_0001 Pig_Walnut_0002",
      "Pig_Walnu__0001 x",
      "ig_Walnut_0001",
      "_0001 0001 1",
      "xPig_Walnut_0001 Pig_Walnut_0001",
      "Col_Oak_0011 Pig_Oak_0011",
      "Cl_Oak_0011",
      "X_Stone1 T_Stone1",
      "_Stone1 Stone1",
      "Tex_0001 Tex_0001x",
  };
  expect_agreement(names, lines);
}

TEST(NameMatcher, EmptyLinesAndCataloguesOfNothingToIndex) {
  expect_agreement({}, {"", "a", " "});
  expect_agreement({"", "a b", " "}, {"", " ", "a b", "a b ", "  "});
  expect_agreement({"x"}, {"", " ", "x", " x", "x "});
}

// The cases of mark_line itself are in marking_test.cc; these are the
// edges of the fast path itself: anchors at the line's ends, repeats, and
// bytes that look like separators but are not.
TEST(NameMatcher, EdgesOfTheUseRule) {
  struct UseCase {
    Text line;
    bool uses_red;
  };
  const UseCase cases[] = {
      {"Red", true},     {" Red", true},         {"Red Red", true}, {"xRed", true},
      {"RedRed", false}, {"RedRed Red", false},  {"Red\t", false},  {"Red\0 "s, false},
      {"\0Red"s, true},  {"\xffRed \xff", true}, {"Re d", false},   {"", false},
  };
  const std::vector<Text> names = {"Red"};
  NameMatcher matcher(views_of(names));
  for (const UseCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.line));
    EXPECT_EQ(line_uses_name(c.line, "Red"), c.uses_red);
    EXPECT_EQ(matcher_uses(matcher, c.line, {}).size(), c.uses_red ? 1u : 0u);
  }
}

}  // namespace
}  // namespace skev
