#include "scan/catalogue.h"

#include <gtest/gtest.h>

#include "failure/run_failure.h"
#include "run/passes.h"
#include "run/run_state.h"
#include "test_support.h"

namespace skev {
namespace {

using testing::crlf;
using testing::error_of;
using testing::ScratchDir;
using testing::TestHost;
using testing::write_bytes;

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

TEST(BuildCatalogue, EntriesFollowListAndLineOrderWithDuplicates) {
  ScratchDir dir;
  write_bytes("a.inc",
              crlf({"#declare A = 1", "#DECLARE X = 1", "// #declare C", "#declare A = 2"}));
  write_bytes("b.inc", crlf({"#declare B = 1"}));
  TestHost host({});
  RunState state(host);
  state.includes.names[0] = "A.INC";
  state.includes.names[1] = "B.INC";
  state.includes.names[2] = "A.INC";
  state.includes.count = 3;
  build_catalogue(state);
  std::vector<std::string> names;
  for (int index = 0; index < state.catalogue.count(); ++index) {
    names.push_back(state.catalogue.entry(index).name);
    EXPECT_FALSE(state.catalogue.entry(index).referenced);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"A", "C", "A", "B", "A", "C", "A"}));
  EXPECT_EQ(state.catalogue.name_count(), 3);
}

TEST(BuildCatalogue, AThousandFitAndAThousandAndFirstIsFailureNine) {
  for (const int declarations : {1000, 1001}) {
    ScratchDir dir;
    std::vector<std::string> lines;
    for (int i = 0; i < declarations; ++i)
      lines.push_back("#declare D" + std::to_string(i) + " = 1");
    write_bytes("a.inc", crlf(lines));
    TestHost host({});
    RunState state(host);
    state.includes.names[0] = "A.INC";
    state.includes.count = 1;
    if (declarations == 1000) {
      build_catalogue(state);
      EXPECT_EQ(state.catalogue.count(), 1000);
      continue;
    }
    EXPECT_EQ(error_of([&] { build_catalogue(state); }), kTableFull);
    EXPECT_EQ(state.location.line, 1001u);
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

}  // namespace
}  // namespace skev
