/*
 * Checks how one scene line yields the name of an include, or none. The directive is matched in
 * lower case anywhere in the line, even behind //, and the text between the next two quotes is
 * trimmed of blanks and put in upper case. A name that occurs anywhere within the include argument
 * is dropped, so E.INC is lost to MYSCENE.INC.
 */
#include "scan/include_list.h"

#include <gtest/gtest.h>

namespace skev {
namespace {

TEST(ListedIncludeOf, TakesTheNameBetweenTheFirstTwoQuotesAfterTheDirective) {
  const std::optional<std::string> none;
  // The byte after the directive is skipped unseen. In #include"a.inc" mid "b.inc" that is the
  // opening quote, so the pair found is the one closing a.inc and the one opening b.inc, which
  // gives MID. A tab is not trimmed, and it shields the blank behind it.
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

}  // namespace
}  // namespace skev
