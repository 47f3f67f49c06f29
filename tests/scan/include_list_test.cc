#include "scan/include_list.h"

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

TEST(ListedIncludeOf, TakesTheNameBetweenTheFirstTwoQuotesAfterTheDirective) {
  const std::optional<std::string> none;
  const struct {
    std::string line;
    std::string inc_argument;
    std::optional<std::string> listed;
  } cases[] = {
      {"#include \"colors.inc\"", "X.INC", "COLORS.INC"},
      {"#include \" Colors.Inc \"", "X.INC", "COLORS.INC"},
      {"#include  \"a.inc\"", "X.INC", "A.INC"},
      {"   #include \"a.inc\" // trailing", "X.INC", "A.INC"},
      {"object { A } #include \"a.inc\"", "X.INC", "A.INC"},
      {"// #include \"x.inc\"", "Y.INC", "X.INC"},
      {"#include\"colors.inc\"", "X.INC", none},            // the opening quote is skipped
      {"#include\"colors.inc\" \"b.inc\"", "X.INC", none},  // a blank, trimmed to the empty name
      {"#include\"a.inc\" mid \"b.inc\"", "X.INC", "MID"},
      {"#INCLUDE \"a.inc\"", "X.INC", none},
      {"#include a.inc", "X.INC", none},
      {"#include \"a.inc", "X.INC", none},
      {"#include \"\t tab.inc\"", "X.INC", "\t TAB.INC"},
      {"#include \"a.inc\" #include \"b.inc\"", "X.INC", "A.INC"},
      {"#include \"scene.inc\"", "MYSCENE.INC", none},
      {"#include \"e.inc\"", "MYSCENE.INC", none},
      {"#include \"myscene.inc\"", "MYSCENE.INC", none},
      {"#include \"\"", "MYSCENE.INC", none},  // the empty name occurs in every argument
      {"#include \"   \"", "MYSCENE.INC", none},
      {"#include \"other.inc\"", "MYSCENE.INC", "OTHER.INC"},
      {"#include", "X.INC", none},
      {"#includ", "X.INC", none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listed_include_of(c.line, c.inc_argument), c.listed)
        << "line '" << c.line << "', include argument " << c.inc_argument;
  }
}

TEST(CollectIncludes, KeepsDuplicatesAndOrder) {
  ScratchDir dir;
  write_bytes("scene.pov",
              crlf({"#include \"b.inc\"", "#include \"a.inc\"", "x", "#include \"b.inc\""}));
  TestHost host({});
  RunState state(host);
  state.pov_argument = "SCENE.POV";
  state.inc_argument = "X.INC";
  collect_includes(state);
  ASSERT_EQ(state.includes.count, 3);
  EXPECT_EQ(state.includes.names[0], "B.INC");
  EXPECT_EQ(state.includes.names[1], "A.INC");
  EXPECT_EQ(state.includes.names[2], "B.INC");
  EXPECT_FALSE(state.channels.channel(1).is_open());
}

TEST(CollectIncludes, SixteenFitAndASeventeenthIsFailureNine) {
  for (const int names : {16, 17}) {
    ScratchDir dir;
    std::vector<std::string> lines;
    for (int i = 0; i < names; ++i)
      lines.push_back("#include \"i" + std::to_string(i) + ".inc\"");
    write_bytes("scene.pov", crlf(lines));
    TestHost host({});
    RunState state(host);
    state.pov_argument = "SCENE.POV";
    state.inc_argument = "X.INC";
    if (names == 16) {
      collect_includes(state);
      EXPECT_EQ(state.includes.count, 16);
      continue;
    }
    EXPECT_EQ(error_of([&] { collect_includes(state); }), kTableFull);
    EXPECT_EQ(state.location.line, 17u);
  }
}

}  // namespace
}  // namespace skev
