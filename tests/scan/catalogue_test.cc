#include "scan/catalogue.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace skev
