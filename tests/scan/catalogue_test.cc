#include "scan/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <string>

#include "failure/run_failure.h"
#include "test_support.h"

namespace skev {
namespace {

TEST(DeclaredNameOf, RunsFromNineAfterTheDirectiveToTheFirstBlank) {
  const struct {
    std::string line;
    std::string name;
  } cases[] = {
      {"#declare Red = color red 1", "Red"},
      {"#declare Red=color red 1", "Red=color"},
      {"#declare Red", "Red"},
      {"#declare\tRed\t= 1", "Red\t="},
      {"#declare  Red = 1", ""},
      {"#declare", ""},
      {"#declare ", ""},
      {"   #declare Red = 1", "Red"},
      {"x #declare Glass_Finish=", "Glass_Finish="},
      {"#declareXRed = 1", "Red"},  // the byte after the directive is skipped whatever it is
  };
  for (const auto& c : cases) {
    const Position p = find_from(1, c.line, "#declare");
    ASSERT_NE(p, 0) << c.line;
    EXPECT_EQ(declared_name_of(c.line, p), c.name) << "line '" << c.line << "'";
  }
}

TEST(DeclaredNameOf, ADirectiveAtTheVeryEndOfALongestLineGivesTheEmptyName) {
  const std::string line = std::string(32766 - 8, 'x') + "#declare";
  EXPECT_EQ(declared_name_of(line, find_from(1, line, "#declare")), "");
}

// Lines made of pieces near the directive (cut short, doubled, at the end,
// after blanks): where it begins, and the name, as the plain search finds
// them.
TEST(DeclaredNameOf, TheQuickLookAgreesWithThePlainSearchOnGeneratedLines) {
  const char* const pieces[] = {"#declare", "#declar", "#", " ", "  ", "Red", "x", "\t", "=", "1"};
  std::mt19937 random(12);
  for (int round = 0; round < 20000; ++round) {
    std::string line;
    for (int n = static_cast<int>(random() % 7); n > 0; --n)
      line += pieces[random() % std::size(pieces)];
    const Position p = find_from(1, line, "#declare");
    ASSERT_EQ(declaration_at(line), p) << ::testing::PrintToString(line);
    if (p == 0) continue;
    std::string name = line.substr(std::min(line.size(), static_cast<std::size_t>(p) + 8));
    name = name.substr(0, name.find(' '));
    ASSERT_EQ(declared_name_view(line, p), name) << ::testing::PrintToString(line);
  }
}

TEST(DeclarationCatalogue, EntriesBearingOneNameShareTheirFlag) {
  DeclarationCatalogue catalogue;
  catalogue.add("Red");
  catalogue.add("Blue");
  catalogue.add("Red");
  EXPECT_EQ(catalogue.unreferenced_count(), 2);
  catalogue.set_referenced(catalogue.id_of("Red"));
  EXPECT_TRUE(catalogue.entry(0).referenced);
  EXPECT_FALSE(catalogue.entry(1).referenced);
  EXPECT_TRUE(catalogue.entry(2).referenced);
  EXPECT_TRUE(catalogue.is_referenced("Red"));
  EXPECT_FALSE(catalogue.is_referenced("Blue"));
  EXPECT_FALSE(catalogue.is_referenced("Green"));
  EXPECT_EQ(catalogue.unreferenced_count(), 1);
}

// Asked at any index, its own entry's or another's, in range or not, the
// answer is the name's: the entry at the index only saves the search.
TEST(DeclarationCatalogue, AnEntryAsksAboutAnyNameAsTheSearchDoes) {
  DeclarationCatalogue catalogue;
  for (const char* name : {"Red", "Blue", "Red", "", "Green", "Re"})
    catalogue.add(name);
  catalogue.set_referenced(catalogue.id_of("Red"));
  catalogue.set_referenced(catalogue.id_of(""));
  for (const char* name : {"Red", "Blue", "", "Green", "Re", "Redd", "Absent"}) {
    for (int index = -1; index <= catalogue.count() + 1; ++index) {
      EXPECT_EQ(catalogue.is_referenced_at(index, name), catalogue.is_referenced(name))
          << "'" << name << "' at " << index;
    }
  }
  EXPECT_TRUE(catalogue.is_referenced_at(2, "Red"));
  EXPECT_FALSE(catalogue.is_referenced_at(1, "Blue"));
}

// A full catalogue of names that differ in few bytes (one byte in the
// middle of a long name, the length alone, bytes of any value), half of
// them declared twice: ids by first appearance, as a map of the names
// gives them, and no id for a name never declared.
TEST(DeclarationCatalogue, NamesFindTheirIdsInAFullCatalogue) {
  std::mt19937 random(7);
  const std::string stem(20, 'n');
  std::vector<std::string> names;
  for (int i = 0; names.size() < 700; ++i) {
    std::string name;
    switch (i % 4) {
      case 0:
        name = stem.substr(0, static_cast<std::size_t>(i % 21));
        break;
      case 1:
        name = stem;
        name[10] = static_cast<char>(i);
        name += std::to_string(i / 256);
        break;
      case 2:
        name = std::string(1 + i % 13, static_cast<char>(random()));
        break;
      default:
        name = "Tex_" + std::to_string(i);
        break;
    }
    names.push_back(name);
  }
  DeclarationCatalogue catalogue;
  std::map<std::string, int> expected;
  for (std::size_t i = 0; catalogue.count() < DeclarationCatalogue::kSlots; ++i) {
    const std::string& name = names[(i * 7) % names.size()];
    expected.try_emplace(name, static_cast<int>(expected.size()));
    catalogue.add(name);
  }
  EXPECT_EQ(catalogue.name_count(), static_cast<int>(expected.size()));
  for (const auto& [name, id] : expected) {
    EXPECT_EQ(catalogue.id_of(name), id) << ::testing::PrintToString(name);
    EXPECT_EQ(catalogue.name(id), name);
  }
  for (const std::string absent : {"nnnnnnnnnnnnnnnnnnnnn", "Tex_", "Tex_3", "x"})
    EXPECT_EQ(catalogue.id_of(absent), -1) << absent;
  EXPECT_EQ(skev::testing::error_of([&] { catalogue.add("one more"); }), kTableFull);
}

}  // namespace
}  // namespace skev
