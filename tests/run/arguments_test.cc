/*
 * Checks how a command line becomes the two file names of a run, first in its steps and then as a
 * whole. The text is trimmed, cut and upper-cased, then split at blanks into a table of fixed
 * size, and the last word with each ending is taken. A command line that lacks either name, or has
 * too many words, ends in the usage screen with exit status 2. Each case builds its own table or
 * host, so no case depends on another.
 */
#include "run/arguments.h"

#include <gtest/gtest.h>

#include "failure/run_failure.h"
#include "run/run_state.h"
#include "test_support.h"

namespace skev {
namespace {

using testing::error_of;
using testing::ProcessExit;
using testing::TestHost;

// Bytes above 127 keep their values, as only a to z change. The case with a byte 0 gives its
// length, 11, since a string built from the bare literal would stop after "a.pov".
TEST(NormaliseTail, SkipsBlanksCutsAtCrOrZeroAndUpperCases) {
  const struct {
    std::string raw;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"   scene.pov my.inc", "SCENE.POV MY.INC"},
      {"scene.pov my.inc  ", "SCENE.POV MY.INC  "},  // trailing blanks stay
      {"\tscene.pov", "\tSCENE.POV"},                // only the blank is skipped
      {"a.pov\rb.inc", "A.POV"},
      {std::string("a.pov\0b.inc", 11), "A.POV"},
      {"\xe4\xf6 {|}~ az", "\xe4\xf6 {|}~ AZ"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalise_tail(c.raw), c.expected) << "raw tail: '" << c.raw << "'";
  }
}

// Blanks are not merged, so two in a row enclose an empty word and one at the end adds an empty
// last word; nine blanks and an X just fill the ten slots.
TEST(SplitWords, CutsAtEverySingleBlank) {
  const struct {
    std::string tail;
    std::vector<std::string> words;
  } cases[] = {
      {"SCENE.POV MY.INC", {"SCENE.POV", "MY.INC"}},
      {"SCENE.POV  MY.INC", {"SCENE.POV", "", "MY.INC"}},
      {"SCENE.POV MY.INC ", {"SCENE.POV", "MY.INC", ""}},
      {"SCENE.POV\tMY.INC", {"SCENE.POV\tMY.INC"}},
      {"\"MY SCENE.POV\" MY.INC", {"\"MY", "SCENE.POV\"", "MY.INC"}},
      {"A B C D E F G H I J", {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"}},
      {"         X", {"", "", "", "", "", "", "", "", "", "X"}},
  };
  for (const auto& c : cases) {
    WordTable table;
    ASSERT_TRUE(split_words(c.tail, table)) << c.tail;
    std::vector<std::string> got(table.words, table.words + table.count);
    EXPECT_EQ(got, c.words) << "tail: '" << c.tail << "'";
  }
}

TEST(SplitWords, RefusesAnEleventhWordWithoutStoringIt) {
  // The eleventh word may be empty: the blank after J starts one, and ten blanks alone part eleven
  // empty words.
  for (const std::string tail : {"A B C D E F G H I J K", "A B C D E F G H I J ", "          "}) {
    WordTable table;
    EXPECT_FALSE(split_words(tail, table)) << "'" << tail << "'";
    EXPECT_EQ(table.count, WordTable::kSlots);
  }
}

// The arguments picked from a command line, or "usage" for the usage screen.
struct Picked {
  std::string pov;
  std::string inc;
};

// The exit arrives here as an exception, so the console can still be read afterwards. The
// lower-case "usage" can't be mistaken for a picked name, which is upper-cased.
Picked pick(const std::vector<std::string>& args) {
  TestHost host(args);
  RunState state(host);
  try {
    read_arguments(state);
  } catch (const ProcessExit& exit) {
    EXPECT_EQ(exit.status, 2);
    EXPECT_EQ(host.console, "\r\nSKEV:\r\n\r\nUsage: SKEV infile.POV outfile.INC\r\n\r\n");
    return {"usage", "usage"};
  }
  EXPECT_EQ(host.console, "");
  return {state.pov_argument, state.inc_argument};
}

TEST(ReadArguments, PicksTheLastWordEndingInPovAndInInc) {
  const struct {
    std::vector<std::string> args;
    std::string pov;
    std::string inc;
  } cases[] = {
      {{}, "usage", "usage"},
      {{"   "}, "usage", "usage"},
      {{"scene.pov", "my.inc"}, "SCENE.POV", "MY.INC"},
      {{"my.inc", "scene.pov"}, "SCENE.POV", "MY.INC"},
      {{"Scene.Pov", "MY.inc"}, "SCENE.POV", "MY.INC"},
      {{"scene.pov"}, "usage", "usage"},
      {{"my.inc"}, "usage", "usage"},
      {{"a.pov", "b.pov", "c.inc"}, "B.POV", "C.INC"},
      {{"scene.pov", "my.inc", "-v"}, "SCENE.POV", "MY.INC"},
      {{"scene.pov", "", "my.inc"}, "SCENE.POV", "MY.INC"},
      {{"scene.pov", "my.inc", ""}, "SCENE.POV", "MY.INC"},
      {{"   scene.pov", "my.inc"}, "SCENE.POV", "MY.INC"},
      {{"scene.pov,my.inc"}, "usage", "usage"},
      {{"scene.pov\tmy.inc"}, "usage", "usage"},
      {{"\"my", "scene.pov\"", "my.inc"}, "usage", "usage"},
      {{"\tx.pov", "my.inc"}, "\tX.POV", "MY.INC"},
      {{"scene.pov.bak", "my.inc"}, "usage", "usage"},
      {{"x.povray", "my.inc"}, "usage", "usage"},
      {{".pov", ".inc"}, ".POV", ".INC"},
      {{"ab.pov", "x.in"}, "usage", "usage"},
      {{"pov", "inc"}, "usage", "usage"},
      {{"c:\\scenes\\room.pov", "room.inc"}, "C:\\SCENES\\ROOM.POV", "ROOM.INC"},
      {{"1", "2", "3", "4", "5", "6", "7", "8", "a.pov", "b.inc"}, "A.POV", "B.INC"},
      {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "a.pov", "b.inc"}, "usage", "usage"},
  };
  for (const auto& c : cases) {
    // Brackets make empty arguments and stray blanks visible in a failure's message.
    std::string shown;
    for (const auto& arg : c.args)
      shown += "[" + arg + "]";
    const Picked got = pick(c.args);
    EXPECT_EQ(got.pov, c.pov) << shown;
    EXPECT_EQ(got.inc, c.inc) << shown;
  }
}

// Both endings are present here, so the length is what gets this command line refused, with an
// error instead of the usage screen.
TEST(ReadArguments, ATailLongerThanATextIsFailureFive) {
  const std::string word(32768 - 6, 'x');
  TestHost host({word + ".pov", "a.inc"});  // 32768 bytes joined
  RunState state(host);
  EXPECT_EQ(error_of([&] { read_arguments(state); }), kBadArgument)
      << "accepted a tail of 32768 bytes";
}

}  // namespace
}  // namespace skev
