// The report's analysis on small scenes: its kept set must be byte for byte
// what the real skev writes, its chain of first uses must lead back to the
// scene, and each warning must fire on the construct it is about and stay
// quiet where the pruned include misses nothing.
#include "report/analysis.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "report/replay.h"
#include "report/report_host.h"
#include "run/run_state.h"
#include "test_support.h"

namespace skev::report {
namespace {

using skev::testing::crlf;
using skev::testing::read_bytes;
using skev::testing::run_binary;
using skev::testing::ScratchDir;
using skev::testing::write_bytes;

using namespace std::string_literals;
using skev::testing::Files;
using skev::testing::lay_out;

// Analyses the files in the current directory within the test process. The host gets the arguments
// as typed, while the state gets them in upper case, set by hand before analyse reads them. Host
// and state are destroyed on return, but callers go on reading names and lines from the Analysis,
// so nothing in it may refer to either.
Analysis analyse_here(const std::string& scene, const std::string& argument,
                      const Options& options = {}) {
  ReportHost host({scene, argument});
  RunState state(host);
  state.pov_argument = upper_case(scene);
  state.inc_argument = upper_case(argument);
  return analyse(state, host, options);
}

// Rebuilds the pruned file from the places the analysis lists, in their order. A place is an index
// into files plus a line number. CR LF is added to each line even where the source has none: a
// block that ends its file with a bare "more" comes out as "more\r\n".
std::string pruned_bytes(const Analysis& analysis) {
  std::string bytes;
  for (const Place& place : analysis.output)
    bytes += std::string(analysis.files[place.file].line(place.line)) + "\r\n";
  return bytes;
}

struct KeptCase {
  std::string name;
  Files files;
  // The default matches no include named in the table. One case passes MYSKIP.INC instead, which
  // contains the name SKIP.INC, to try an include that the argument leaves out.
  std::string argument = "OUT.INC";
};

// The table holds inputs only. The expected bytes come from running the skev binary on the same
// files, so a new case needs no output written by hand, but it must be one that skev finishes with
// status 0. A failed ASSERT leaves the whole test, so the cases after it do not run.
TEST(ReportKeptSet, IsWhatSkevWrites) {
  const std::vector<KeptCase> cases = {
      {"chain of three levels",
       {{"s.pov", crlf({"#include \"a.inc\"", "sphere { 0, 1 pigment { color Gold } }"})},
        {"a.inc", crlf({"#declare Yellow = rgb <1,1,0>;", "", "#declare Gold = color Tone ", "",
                        "#declare Tone = Yellow ", "", "#declare Unused = 1;"})}}},
      {"neighbouring declarations without empty lines",
       {{"s.pov", crlf({"#include \"a.inc\"", "A C "})},
        {"a.inc", crlf({"#declare A = 1", "#declare B = 2", "#declare C = 3"})}}},
      {"a #declare inside a block ends it; a blank-only line does not",
       {{"s.pov", crlf({"#include \"a.inc\"", "T "})},
        {"a.inc", crlf({"#declare T = texture {", "  ", "  // see #declare B", "}", "",
                        "#declare B = 1", "x", "", "y"})}}},
      {"a file listed twice and a name declared in two files",
       {{"s.pov",
         crlf({"#include \"a.inc\"", "#include \"b.inc\"", "#include \"A.INC\"", "Both "})},
        {"a.inc", crlf({"#declare Both = 1", "", "#declare Other = 2"})},
        {"b.inc", crlf({"#declare Both = 3"})}}},
      {"the empty name and a name ending a longer word",
       {{"s.pov", crlf({"#include \"a.inc\"", " leading blank", "DarkRed x"})},
        {"a.inc", crlf({"#declare  = 1", "#declare Red = 2", "#declare Dark = 3"})}}},
      {"nothing used",
       {{"s.pov", crlf({"#include \"a.inc\""})}, {"a.inc", crlf({"#declare A = 1"})}}},
      {"the include argument leaves one out",
       {{"s.pov", crlf({"#include \"skip.inc\"", "#include \"a.inc\"", "A B "})},
        {"a.inc", crlf({"#declare A = 1"})},
        {"skip.inc", crlf({"#declare B = 1"})}},
       "MYSKIP.INC"},
      {"lone LF is line content, byte 0 is dropped, byte 26 ends the data",
       {{"s.pov", crlf({"#include \"a.inc\"", "A B "})},
        {"a.inc",
         "#declare A = 1\n#declare B = 2\r\n#declare C = 3\r\n"
         "#de\0clare B2 = 4\r\n\x1a#declare Z = 5\r\n"s}}},
      {"a block that runs to the end of its file",
       {{"s.pov", crlf({"#include \"a.inc\"", "#include \"b.inc\"", "A B "})},
        {"a.inc", "#declare A = 1\r\nmore"},
        {"b.inc", crlf({"#declare B = 1"})}}},
  };
  for (const KeptCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The files are named without a directory from here on, so the scratch directory has to be in
    // place before they are laid out. A new one per case keeps one case's files out of the next.
    ScratchDir dir;
    lay_out(c.files);
    const auto run = run_binary({"s.pov", c.argument});
    ASSERT_EQ(run.status, 0) << run.console;
    // A missing file turns into a marker text so that the next line can stop on it. The case with
    // nothing used passes through here as well: skev must leave a file even when it keeps no
    // block.
    const std::string written = read_bytes("skeved.inc").value_or("<missing>");
    ASSERT_NE(written, "<missing>");
    // Removed before the analysis runs, so that a skeved.inc found further down could only have
    // been written by the analysis.
    std::filesystem::remove("skeved.inc");
    const Analysis analysis = analyse_here("s.pov", c.argument);
    EXPECT_EQ(pruned_bytes(analysis), written);
    // The report writes nothing.
    EXPECT_FALSE(read_bytes("skeved.inc").has_value());
    // Every kept declaration's first use is a line skev marked with: the
    // scene's, or one of a kept block.
    for (const Declaration& declaration : analysis.declarations) {
      // Nothing is asked of the first use of a declaration that was dropped.
      if (!declaration.kept) continue;
      ASSERT_GE(declaration.first_use.file, 0) << declaration.name;
      // A value of 0 or more is the index of the declaration whose block holds the use; a negative
      // one means the use stands in the scene.
      if (declaration.used_by >= 0) {
        EXPECT_TRUE(analysis.declarations[declaration.used_by].kept) << declaration.name;
        // Declarations and blocks share one index, so used_by selects the block as well. Its first
        // and last lines both belong to it, which is why the two bounds below are inclusive.
        const Block& block = analysis.blocks[declaration.used_by];
        EXPECT_EQ(declaration.first_use.file, block.file);
        EXPECT_GE(declaration.first_use.line, block.first);
        EXPECT_LE(declaration.first_use.line, block.last);
      } else {
        EXPECT_EQ(declaration.first_use.file, kSceneFile);
      }
    }
  }
}

TEST(ReportKeptSet, FollowsTheChainBackToTheScene) {
  ScratchDir dir;
  lay_out({{"s.pov", crlf({"#include \"a.inc\"", "", "object { Gold}", "color Gold "})},
           {"a.inc", crlf({"#declare Yellow = rgb <1,1,0>;", "", "#declare Gold = color Yellow ",
                           "", "#declare Unused = 1;"})}});
  const Analysis analysis = analyse_here("s.pov", "s.inc");
  // The catalogue follows the order of the file: Yellow is 0, Gold 1 and Unused 2. The size is
  // asserted first because these indices are used directly below.
  ASSERT_EQ(analysis.declarations.size(), 3u);
  const Declaration& yellow = analysis.declarations[0];
  const Declaration& gold = analysis.declarations[1];
  EXPECT_TRUE(gold.kept);
  // "Gold}" on line 3 does not count; line 4 does.
  EXPECT_EQ(gold.first_use.file, kSceneFile);
  EXPECT_EQ(gold.first_use.line, 4);
  EXPECT_EQ(gold.used_by, -1);
  EXPECT_TRUE(yellow.kept);
  EXPECT_EQ(yellow.first_use.file, 1);
  EXPECT_EQ(yellow.first_use.line, 3);
  EXPECT_EQ(yellow.used_by, 1);
  EXPECT_FALSE(analysis.declarations[2].kept);
  EXPECT_EQ(analysis.writes, 3);  // once before the closure loop, twice in it
  EXPECT_EQ(analysis.totals.lines, 5);
  EXPECT_EQ(analysis.totals.kept_lines, 4);
}

TEST(ReportKeptSet, EachLineMarkedOnceChainsAsEveryReadingDoes) {
  // Generated includes whose blocks use one another's names, several levels
  // deep: the closure that marks with each kept line once must keep, and
  // trace back, exactly what marking at every reading does.
  std::uint32_t seed = 7;
  // A linear congruential generator with a fixed start, so that the same files are made on each
  // run. The arithmetic is unsigned and wraps at 32 bits by definition. The low 16 bits are
  // shifted out because the low bits of such a generator repeat after short periods.
  const auto next = [&](std::uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return ((seed >> 16) & 0x7fff) % below;
  };
  // The largest number of writes seen in the 30 rounds. Without the check on it at the end, the
  // comparison could pass on scenes that never led to a deep chain.
  int deepest = 0;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    ScratchDir dir;
    const std::uint32_t count = 40;
    // Built by appending: g++ 12 warns wrongly about chains of "+" here.
    const auto line = [](const char* before, std::uint32_t n, const char* after) {
      std::string text = before;
      text += 'N';
      text += std::to_string(n);
      text += after;
      return text;
    };
    Files files;
    std::vector<std::string> scene = {"#include \"a.inc\"", "#include \"b.inc\""};
    std::vector<std::string> a, b;
    for (std::uint32_t n = 0; n < count; ++n) {
      // Blocks fall into either file at random, so a chain can cross from one include to the other
      // and run against the order of declaration.
      std::vector<std::string>& file = next(2) == 0 ? a : b;
      file.push_back(line("#declare ", n, " = union {"));
      // A block uses zero to two names. They are drawn from all 40, so a block may name itself, a
      // later block, or one that leads back to it, and the closure has to end on such loops too.
      // The " }" after the name supplies the blank that makes it count as a use.
      for (std::uint32_t uses = next(3); uses > 0; --uses)
        file.push_back(line("  object { ", next(count), " }"));
      file.push_back("}");
      file.push_back("");
    }
    for (int uses = 0; uses < 2; ++uses)
      scene.push_back(line("object { ", next(count), " }"));
    // Every other round, a long scene whose uses stand far apart and close
    // together, so that runs of lines marked in one scan hold several first
    // uses or none; with lines that such a scan leaves to the plain marking
    // (an LF just before the CR).
    if (round % 2 == 1) {
      // A second generator, started from the round number. The long scene draws from this one
      // alone, so adding or changing its lines leaves the includes of this and later rounds as
      // they were.
      std::uint32_t other = static_cast<std::uint32_t>(round);
      for (int n = 0; n < 600; ++n) {
        other = other * 1103515245u + 12345u;
        // Of the 400 values, 0 to 39 give a plain use, 40 to 59 a use after an LF inside the line,
        // and 60 to 69 a line that ends in an LF; the other 330 give a line without a name. For
        // example, 45 is 45 % 40 = 5 and becomes "x\nN5 ", while 63 becomes a use of N23 with the
        // LF at its end.
        const std::uint32_t r = (other >> 16) % 400;
        scene.push_back(r < count ? line("  texture { ", r, " }")
                        : r < 60  ? line("x\n", r % count, " ")
                        : r < 70  ? line("  pigment { ", r % count, " }\n")
                                  : "sphere { <1, 2, 3>, 1 }");
      }
    }
    lay_out({{"s.pov", crlf(scene)}, {"a.inc", crlf(a)}, {"b.inc", crlf(b)}});
    // Both ways of marking start from a host and a state of their own, so nothing the first replay
    // leaves in them can reach the second. The arguments are written in upper case here because
    // analyse_here, which converts them, is not used.
    const auto replay = [&](bool every_reading) {
      ReportHost host({"s.pov", "out.inc"});
      RunState state(host);
      state.pov_argument = "S.POV";
      state.inc_argument = "OUT.INC";
      return replay_passes(state, host, every_reading).analysis;
    };
    const Analysis once = replay(false);
    const Analysis every = replay(true);
    // The sizes are asserted before the loops, since these index both results with the same
    // number.
    ASSERT_EQ(once.output.size(), every.output.size());
    for (std::size_t i = 0; i < once.output.size(); ++i) {
      EXPECT_EQ(once.output[i].file, every.output[i].file) << i;
      EXPECT_EQ(once.output[i].line, every.output[i].line) << i;
    }
    // The two ways must also need the same number of writes, not just end with the same blocks.
    EXPECT_EQ(once.writes, every.writes);
    deepest = std::max(deepest, once.writes);
    ASSERT_EQ(once.declarations.size(), every.declarations.size());
    for (std::size_t d = 0; d < once.declarations.size(); ++d) {
      const Declaration& x = once.declarations[d];
      const Declaration& y = every.declarations[d];
      EXPECT_EQ(x.kept, y.kept) << x.name;
      EXPECT_EQ(x.used_by, y.used_by) << x.name;
      EXPECT_EQ(x.first_use.file, y.first_use.file) << x.name;
      EXPECT_EQ(x.first_use.line, y.first_use.line) << x.name;
    }
  }
  // The two-level chain in the test above takes 3 writes, so 5 or more needs a longer one.
  EXPECT_GE(deepest, 5);  // chains of several levels were followed
}

struct WarningCase {
  std::string name;
  Files files;
  // (kind, subject) that must be among the warnings; none at all when empty.
  std::vector<std::pair<std::string, std::string>> expected;
  Options options = {};
};

// Lays out small scenes that each contain one construct and looks for the warning as a pair of
// kind and subject. The texts of the warnings are left to other tests, so rewording a message does
// not break this one.
TEST(ReportWarnings, EachConstructAndOnlyThose) {
  const std::string head = "#include \"a.inc\"";
  // In "Gray60 " the blank after the name keeps that block, but "White*0.60" inside it has '*'
  // after White, so White is dropped and the warning names White. In "DarkRedish Red }" the first
  // "Red" found lies within DarkRedish, so the later one does not count although a blank follows
  // it.
  const std::vector<WarningCase> cases = {
      {"a dropped name followed by a bracket",
       {{"s.pov", crlf({head, "color_map { [0 Clear] }"})},
        {"a.inc", crlf({"#declare Clear = rgbf 1;"})}},
       {{"dropped-name", "Clear"}}},
      {"a dropped name used in a kept block, followed by '*'",
       {{"s.pov", crlf({head, "color Gray60 "})},
        {"a.inc", crlf({"#declare White = rgb 1;", "#declare Gray60 = White*0.60;"})}},
       {{"dropped-name", "White"}}},
      {"a name whose first occurrence is inside a longer word",
       {{"s.pov", crlf({head, "pigment { color DarkRedish Red }"})},
        {"a.inc", crlf({"#declare Red = rgb x;", "#declare DarkRedish = rgb 0.5*x;"})}},
       {{"dropped-name", "Red"}}},
      {"a declaration catalogued with its equals sign",
       {{"s.pov", crlf({head, "finish { Glass_Finish }"})},
        {"a.inc", crlf({"#declare Glass_Finish= finish { phong 1 }"})}},
       {{"uncatalogued", "Glass_Finish"}}},
      {"a tab after the declared name",
       {{"s.pov", crlf({head, "pigment { Tabbed } "})},
        {"a.inc", crlf({"#declare Tabbed\t= pigment { rgb 1 }"})}},
       {{"uncatalogued", "Tabbed"}}},
      {"a second declaration on one line",
       {{"s.pov", crlf({head, "sphere { 0, B }"})},
        {"a.inc", crlf({"#declare A = 1; #declare B = 2;"})}},
       {{"uncatalogued", "B"}}},
      {"a macro the scene calls",
       {{"s.pov", crlf({head, "object { Make_Thing(1) }"})},
        {"a.inc", crlf({"#macro Make_Thing(Size)", "  sphere { 0, Size }", "#end"})}},
       {{"uncatalogued", "Make_Thing"}}},
      {"an include's own include, readable",
       {{"s.pov", crlf({head, "color Deep "})},
        {"a.inc", crlf({"#include \"b.inc\""})},
        {"b.inc", crlf({"#declare Deep = rgb 0;"})}},
       {{"nested-include", "Deep"}}},
      {"an include's own include, not to be found",
       {{"s.pov", crlf({head, "sphere { 0, 1 }"})}, {"a.inc", crlf({"#include \"gone.inc\""})}},
       {{"include-unread", "gone.inc"}}},
      {"an include's own include that no system here can name",
       {{"s.pov", crlf({head, "sphere { 0, 1 }"})},
        {"a.inc", crlf({"#include \"c:\\x.inc\"", "#include \"\""})}},
       {{"include-unread", "c:\\x.inc"}}},
      {"an include's own include inside a kept block",
       {{"s.pov", crlf({head, "Kept "})},
        {"a.inc", crlf({"#declare Kept = 1;", "#include \"more.inc\""})}},
       {{"include-kept", "more.inc"}}},
      {"objects and #default outside every block",
       {{"s.pov", crlf({head, "sphere { 0, 1 }"})},
        {"a.inc", crlf({"// lights", "light_source { <0, 9, 0> rgb 1 }", "",
                        "#default { finish { ambient 0 } }"})}},
       {{"outside-block", "light_source"}, {"outside-block", "#default"}}},
      {"a kept block cut by an empty line",
       {{"s.pov", crlf({head, "object { Cut }"})},
        {"a.inc",
         crlf({"#declare Cut = union {", "  sphere { 0, 1 }", "", "  box { 0, 1 }", "}"})}},
       {{"open-block", "Cut"}}},
      {"a kept block that takes a guard's #end",
       {{"s.pov", crlf({head, "Inner "})},
        {"a.inc", crlf({"#ifndef (Guard)", "#declare Inner = 1;", "#end"})}},
       {{"open-block", "Inner"}}},
      {"an include that only a comment names, clashing with the scene",
       {{"s.pov", crlf({"// #include \"a.inc\"", "#declare Twice = function { x }", "Twice "})},
        {"a.inc", crlf({"#declare Twice = function { y }"})}},
       {{"include-commented", "A.INC"}, {"redeclared", "Twice"}}},
      {"quiet: names used by skev's rule, in comments, in longer names, or the scene's own",
       {{"s.pov",
         crlf({head, "color Red ", "// Blue}", "pigment { Red_Glass }", "#declare Green = 1;",
               "sphere { 0, Green}", "#macro M(Yellow) Yellow} #end"})},
        {"a.inc", crlf({"#ifndef (A_Inc)", "#declare A_Inc = 1;", "", "#version 3.5;",
                        "#declare Red = rgb x;", "#declare Blue = rgb z;",
                        "#declare Green = rgb y;", "#declare Yellow = rgb 1;",
                        "#declare Red_Glass = rgb 1;", "", "#macro Unused() 1 #end", "#end"})}},
       {}},
  };
  for (const WarningCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    lay_out(c.files);
    const Analysis analysis = analyse_here("s.pov", "out.inc", c.options);
    // Kind and subject are copied into pairs so that they can be compared with the table by
    // std::find.
    std::vector<std::pair<std::string, std::string>> found;
    for (const Finding& warning : analysis.warnings)
      found.push_back({warning.kind, warning.subject});
    // Expected pairs have to be present, in whatever order; further warnings are tolerated in
    // these cases. Only a case with an empty list fails on a warning it did not name.
    for (const auto& want : c.expected)
      EXPECT_NE(std::find(found.begin(), found.end(), want), found.end())
          << want.first << " " << want.second;
    if (c.expected.empty()) {
      for (const auto& [kind, subject] : found)
        ADD_FAILURE() << "unexpected warning " << kind << " " << subject;
    }
    // Whatever its kind, a warning has to point at an existing line, counted from 1, of a file the
    // analysis holds. The file index is asserted first because the last check uses it to look up
    // the file.
    for (const Finding& warning : analysis.warnings) {
      ASSERT_GE(warning.at.file, 0);
      ASSERT_GE(warning.at.line, 1);
      ASSERT_LE(warning.at.line, analysis.files[warning.at.file].line_count());
    }
  }
}

// The checks for what breaks a render with nothing else to show for it:
// line ends, the order of kept declarations, the empty name. Each case names
// the finding (kind, line, a piece of its message) or, empty, wants none of
// those kinds.
struct NewCheckCase {
  std::string name;
  Files files;
  // With an empty kind, the findings looked at are those of kind "line-ends".
  std::string kind;
  int line = 0;  // in the file the finding names
  // Searched for in the message, a colon with a blank, and the detail joined together, so a piece
  // may run from one into the other.
  std::string says;
};

TEST(ReportWarnings, LineEndsOrderAndTheEmptyName) {
  const std::string head = "#include \"a.inc\"";
  const std::vector<NewCheckCase> cases = {
      {"a Unix include file",
       {{"s.pov", crlf({head, "A "})}, {"a.inc", "#declare A = 1;\n\n#declare B = 2;\n"}},
       "line-ends",
       1,
       "has LF line ends (a Unix text file): skev reads its 4 lines as 1"},
      {"a Unix scene",
       {{"s.pov", head + "\nA \n"}, {"a.inc", crlf({"#declare A = 1;"})}},
       "line-ends",
       1,
       "lists only the first #include"},
      {"mixed line ends",
       {{"s.pov", crlf({head, "A "})}, {"a.inc", crlf({"#declare A = 1;", "x\ny", "z"})}},
       "line-ends",
       2,
       "mixes line ends: skev reads 1 lone LF byte(s)"},
      {"CR LF throughout",
       {{"s.pov", crlf({head, "A "})}, {"a.inc", crlf({"#declare A = 1;", "", "y"})}},
       "",
       0,
       ""},
      {"a kept block that uses a name declared further down",
       {{"s.pov", crlf({head, "Oak "})},
        {"a.inc", crlf({"#declare Oak = texture { pigment { Oak_Light } }", "",
                        "#declare Oak_Light = rgb x;"})}},
       "order",
       1,
       "is used before the pruned include declares it: the kept block of 'Oak' uses it, and it "
       "is declared only further down, at a.inc:3: the renderer stops with an undeclared "
       "identifier; the include files declare it too late as well"},
      {"an earlier declaration that skev drops",
       {{"s.pov", crlf({"#include \"a.inc\"", "#include \"b.inc\"", "Glass ", "Tone "})},
        {"a.inc", crlf({"#declare Tone=rgb 1;", "", "#declare Glass = color Tone*0.5"})},
        {"b.inc", crlf({"#declare Tone = rgb 0.5;"})}},
       "order",
       3,
       "the includes declare it in time at a.inc:1, a declaration that skev drops"},
      {"quiet: macro bodies, tests for a name, the block's own name, the scene's own",
       {{"s.pov", crlf({"#declare Early = 1;", head, "M A B C "})},
        {"a.inc", crlf({"#macro M() Later #end", "#declare A = 1;", "#ifndef (Later)",
                        "#declare B = A + Early", "#end", "#declare C = 1;", "#declare C = C + 1;",
                        "#declare Later = 2;", "#declare Early = 3;"})}},
       "order",
       0,
       ""},
      {"the empty name in a comment",
       {{"s.pov", crlf({head, "A "})}, {"a.inc", crlf({"// see #declare", "#declare A = 1;"})}},
       "empty-name",
       1,
       "skev catalogues an empty name here"},
  };
  for (const NewCheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    lay_out(c.files);
    const Analysis analysis = analyse_here("s.pov", "out.inc");
    // These point into the analysis of this round, which has to stay alive and unchanged while
    // they are used.
    std::vector<const Finding*> found;
    // Warnings and notes are searched alike, so a case does not fix which of the two lists its
    // finding is in.
    for (const std::vector<Finding>* list : {&analysis.warnings, &analysis.notes})
      for (const Finding& finding : *list)
        if (finding.kind == c.kind || (c.kind.empty() && finding.kind == "line-ends"))
          found.push_back(&finding);
    if (c.line == 0) {
      for (const Finding* finding : found)
        ADD_FAILURE() << "unexpected " << finding->kind << " " << finding->message;
      continue;
    }
    // Exactly one finding is wanted: a second one of the same kind fails the case even if the
    // first is right.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->at.line, c.line);
    const std::string said = found[0]->message + ": " + found[0]->detail;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    // The finding must also carry a text on how to mend the matter, whose wording is left open.
    EXPECT_FALSE(found[0]->fix.empty());
  }
}

// Many order warnings, so that the later ones find the earlier declarations
// through the table the check makes after its first few, not by reading the
// catalogue through: each must name the same declaration either way.
TEST(ReportWarnings, EveryOrderWarningFindsTheEarlierDeclaration) {
  const int kNames = 80;
  std::vector<std::string> a, b, scene = {"#include \"a.inc\"", "#include \"b.inc\""};
  // Line numbers in a.inc, counted from 1. A zero in tone_line means that the name has no early
  // declaration.
  std::vector<int> tone_line(kNames, 0), glass_line(kNames, 0);
  for (int i = 0; i < kNames; ++i) {
    const std::string n = std::to_string(i);
    // Every third name has a declaration that skev drops before its use.
    if (i % 3 == 0) {
      // Without a blank before the equals sign skev does not catalogue this under Tone and the
      // number, so the declaration it keeps is the one in b.inc, which is too late for the Glass
      // line.
      a.push_back("#declare Tone" + n + "=rgb 1;");
      tone_line[i] = static_cast<int>(a.size());
    }
    a.push_back("");
    a.push_back("#declare Glass" + n + " = color Tone" + n + "*0.5");
    glass_line[i] = static_cast<int>(a.size());
    a.push_back("");
    b.push_back("#declare Tone" + n + " = rgb 0.5;");
    // A blank follows both names, so both blocks are kept, and a.inc comes before b.inc in the
    // pruned include: the Glass of a name always precedes its Tone there.
    scene.push_back("Glass" + n + " Tone" + n + " ");
  }
  ScratchDir dir;
  lay_out({{"s.pov", crlf(scene)}, {"a.inc", crlf(a)}, {"b.inc", crlf(b)}});
  const Analysis analysis = analyse_here("s.pov", "out.inc");
  std::map<int, std::string> said;  // by line of a.inc
  for (const Finding& finding : analysis.warnings)
    if (finding.kind == "order") said[finding.at.line] = finding.detail;
  // The map has one entry per line, so 80 entries mean warnings on 80 different lines. If one of
  // them were not a Glass line, the lookup below would yield an empty detail for the line left
  // out, and the search in it would fail.
  ASSERT_EQ(said.size(), static_cast<std::size_t>(kNames));
  for (int i = 0; i < kNames; ++i) {
    SCOPED_TRACE(i);
    const std::string& detail = said[glass_line[i]];
    const std::string wanted =
        tone_line[i] > 0 ? "in time at a.inc:" + std::to_string(tone_line[i]) + ", a declaration"
                         : "the include files declare it too late as well";
    EXPECT_NE(detail.find(wanted), std::string::npos) << detail;
  }
}

// Each prediction stands beside what the binary does in the same directory, so the test fails if
// either of them changes. The run that can write comes first and must predict no error at all.
TEST(ReportWarnings, PredictsWhereSkevCannotWriteItsOutput) {
  ScratchDir dir;
  lay_out({{"s.pov", crlf({"#include \"a.inc\"", "A "})}, {"a.inc", crlf({"#declare A = 1;"})}});
  EXPECT_EQ(analyse_here("s.pov", "out.inc").predicted_end.error_number, 0);
  // A directory where skeved.inc should be refuses even root; what skev
  // does then is checked on skev itself.
  std::filesystem::create_directory("skeved.inc");
  // The binary runs first and is asserted on, so the analysis is only compared with a refusal that
  // has really been seen.
  const auto skev = run_binary({"s.pov", "out.inc"});
  ASSERT_EQ(skev.status, 255);
  ASSERT_NE(skev.console.find("Error 75 occurred"), std::string::npos) << skev.console;
  const Analysis analysis = analyse_here("s.pov", "out.inc");
  EXPECT_EQ(analysis.predicted_end.error_number, 75);
  ASSERT_EQ(analysis.warnings.size(), 1u);
  EXPECT_EQ(analysis.warnings[0].kind, "predicted-end");
  EXPECT_EQ(analysis.warnings[0].path, "skeved.inc");
  EXPECT_NE(analysis.warnings[0].detail.find("skev stops with error 75 (access refused)"),
            std::string::npos);
  // The directory is empty, so remove can delete it. It has to go, or the next refusal could come
  // from it instead of the missing permission.
  std::filesystem::remove("skeved.inc");
  if (::geteuid() == 0) return;  // root writes anywhere: no read-only case to see
  // Taking write permission from the directory prevents new files in it, while those already there
  // can still be read. The scene and its include therefore load as before and only the output is
  // refused.
  std::filesystem::permissions(".", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  const auto refused = run_binary({"s.pov", "out.inc"});
  const Analysis read_only = analyse_here("s.pov", "out.inc");
  // Write permission comes back before the results are checked, because entries in a directory
  // cannot be deleted without it. No ASSERT may stand between removing and restoring it, as that
  // would leave the test early.
  std::filesystem::permissions(".", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  EXPECT_NE(refused.console.find("Error 75 occurred"), std::string::npos) << refused.console;
  EXPECT_EQ(read_only.predicted_end.error_number, 75);
}

TEST(ReportWarnings, PointsAtTheUseAndSaysWhatSkevRead) {
  ScratchDir dir;
  lay_out({{"s.pov", crlf({"#include \"a.inc\"", "", "texture { pigment { White*0.5 } }"})},
           {"a.inc", crlf({"#declare White = rgb 1;"})}});
  const Analysis analysis = analyse_here("s.pov", "out.inc");
  ASSERT_EQ(analysis.warnings.size(), 1u);
  const Finding& warning = analysis.warnings.front();
  EXPECT_EQ(warning.at.file, kSceneFile);
  EXPECT_EQ(warning.at.line, 3);
  // Columns count from 0 although lines count from 1: "texture { pigment { " is 20 characters
  // long, so White begins at 20.
  EXPECT_EQ(warning.column, 20);
  // The detail must quote the whole word up to the next blank, as that is what shows why the name
  // did not count.
  EXPECT_NE(warning.detail.find("'White*0.5'"), std::string::npos) << warning.detail;
}

// Deep is declared two includes below a.inc: b.inc names c.inc, and both lie in the library
// directory only. Without that directory the search ends at b.inc with one unread include. With
// it, that warning must disappear and the one about Deep take its place.
TEST(ReportWarnings, LibraryDirectoriesFindNestedIncludes) {
  ScratchDir dir;
  std::filesystem::create_directory("library");
  lay_out({{"s.pov", crlf({"#include \"a.inc\"", "color Deep "})},
           {"a.inc", crlf({"#include \"b.inc\""})},
           {"library/b.inc", crlf({"#include \"c.inc\""})},
           {"library/c.inc", crlf({"#declare Deep = rgb 0;"})}});
  const Analysis without = analyse_here("s.pov", "out.inc");
  ASSERT_EQ(without.warnings.size(), 1u);
  EXPECT_EQ(without.warnings[0].kind, "include-unread");
  Options options;
  options.library.push_back(dir.path() + "/library");
  const Analysis with = analyse_here("s.pov", "out.inc", options);
  ASSERT_EQ(with.warnings.size(), 1u);
  EXPECT_EQ(with.warnings[0].kind, "nested-include");
  EXPECT_EQ(with.warnings[0].subject, "Deep");
}

// Everything the report shows of an analysis, or of the error it raised.
std::string described(const std::function<Analysis()>& run) {
  std::string text;
  try {
    const Analysis analysis = run();
    for (const Place& place : analysis.output)
      text += "out " + std::to_string(place.file) + ":" + std::to_string(place.line) + "\n";
    for (const Declaration& d : analysis.declarations)
      text += "decl " + std::string(d.name) + " " + std::to_string(d.kept) + " " +
              std::to_string(d.first_use.file) + ":" + std::to_string(d.first_use.line) + " " +
              std::to_string(d.used_by) + " " + std::string(d.identifier) + "\n";
    for (const auto* list : {&analysis.warnings, &analysis.notes})
      for (const Finding& f : *list)
        text += f.kind + " " + std::to_string(f.at.file) + ":" + std::to_string(f.at.line) + ":" +
                std::to_string(f.column) + " " + std::string(f.subject) + " " + f.message + " " +
                f.detail + " " + f.fix + " " + f.path + "\n";
    for (const Diagnostic& d : analysis.diagnostics)
      text += "diagnostic " + std::to_string(d.warning) + " " + std::to_string(d.findings.size()) +
              "\n";
    text += "totals " + std::to_string(analysis.totals.lines) + " " +
            std::to_string(analysis.totals.bytes) + " " +
            std::to_string(analysis.totals.kept_lines) + " " +
            std::to_string(analysis.totals.kept_bytes) + " writes " +
            std::to_string(analysis.writes) + "\n";
  } catch (const ReportError& error) {
    text += "error " + error.path + ":" + std::to_string(error.line) + ":" +
            std::to_string(error.column) + " " + error.message + "\n";
  }
  return text;
}

// Runs analysed with every piece of work side by side (line tables, the
// include list, the scene's include lines and names, the include files'
// code, the checks), in pieces as small as a byte, against the same runs
// analysed on one thread: generated scenes and includes with uses, chains,
// comments over lines (declarations in them too), strings, nested includes,
// lines that skev's channel reads otherwise than their bytes, and now and
// then a line too long to read, whose error must be the same.
TEST(ReportSideBySide, SameAnalysisAsOneThread) {
  // The generator has a constant seed. Both analyses of a round read the same files on disk, so
  // the comparison does not depend on what was drawn.
  std::mt19937 random(29);
  // Words with a blank at their end can count as uses as they stand; the others depend on the
  // blank that may be added after them. Comment openers and closers are drawn separately, so a
  // comment can run over many lines or to the end of the file.
  const std::vector<std::string> scene_words = {"Red",
                                                "Blue ",
                                                "Gold ",
                                                "Tone",
                                                "sphere {",
                                                "}",
                                                "/*",
                                                "*/",
                                                "// Red ",
                                                "\"Blue \"",
                                                "x",
                                                "<1,2>",
                                                "#declare Here = 1;",
                                                "#include \"n.inc\"",
                                                "Here ",
                                                "\n",
                                                "Gray60 ",
                                                "[0 Clear]",
                                                "#if (1)",
                                                "#end",
                                                "Deep "};
  const std::vector<std::string> include_words = {"Red ",
                                                  "Blue ",
                                                  "Tone ",
                                                  "Gold ",
                                                  "rgb 1",
                                                  "{",
                                                  "}",
                                                  "/*",
                                                  "*/",
                                                  "#include \"n.inc\"",
                                                  "light_source { 0 }",
                                                  ""};
  // "Odd-Name" declares "Odd" to the renderer, a name skev catalogues otherwise.
  const std::vector<std::string> names = {"Red",    "Blue",  "Gold",    "Tone",
                                          "Gray60", "Clear", "Odd-Name"};
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    ScratchDir dir;
    const auto text = [&](const std::vector<std::string>& words, int lines) {
      std::vector<std::string> out;
      for (int n = 0; n < lines; ++n) {
        std::string line;
        // Zero to five words make up a line, so empty lines occur, and in an include they end a
        // block early.
        for (std::size_t w = random() % 6; w > 0; --w)
          line += words[random() % words.size()] + (random() % 3 ? " " : "");
        // About one line in 400 grows by 40000 characters, beyond the 32767 at which a line can no
        // longer be held.
        if (random() % 400 == 0) line += std::string(40000, 'y');
        out.push_back(line);
      }
      return out;
    };
    std::vector<std::string> scene = {"#include \"a.inc\"", "#include \"b.inc\""};
    for (const std::string& line : text(scene_words, 1 + static_cast<int>(random() % 120)))
      scene.push_back(line);
    // n.inc is laid out in each round, so the scene's and the includes' random "#include" lines
    // for it find a file.
    Files files = {{"s.pov", crlf(scene)}, {"n.inc", crlf({"#declare Deep = 1;"})}};
    for (const std::string name : {"a.inc", "b.inc"}) {
      std::vector<std::string> include;
      if (random() % 3 == 0) include.push_back("#include \"n.inc\"");
      // Zero to seven declarations, each with up to three lines of body and an empty line to close
      // its block. Names are drawn with repetition, so one name may be declared several times
      // within a file and across the two.
      for (int d = static_cast<int>(random() % 8); d > 0; --d) {
        include.push_back("#declare " + names[random() % names.size()] + " = ");
        for (const std::string& line : text(include_words, static_cast<int>(random() % 4)))
          include.push_back(line);
        include.push_back("");
      }
      files.push_back({name, crlf(include)});
    }
    lay_out(files);
    const std::string one_thread = described([] { return analyse_here("s.pov", "OUT.INC"); });
    Options side_by_side;
    // Pieces of one byte put the borders between threads inside words, comments and line ends,
    // where joining the partial results is hardest.
    side_by_side.piece_bytes = 1;
    EXPECT_EQ(described([&] { return analyse_here("s.pov", "OUT.INC", side_by_side); }),
              one_thread);
    // Stops at the first round that differs, as the texts printed for a mismatch are long.
    if (::testing::Test::HasFailure()) break;
  }
}

// Runs that fail, analysed with the include list, the catalogue and the
// include files read on a thread of their own and the scene's include lines
// on another, against the same runs on one thread: the same error, where a
// run in order meets it first.
TEST(ReportSideBySide, FailsAsOneThreadDoes) {
  std::vector<std::string> seventeen;
  for (int n = 1; n <= 17; ++n)
    seventeen.push_back("#include \"i" + std::to_string(n) + ".inc\"");
  const std::string long_line(40000, 'x');
  const struct {
    const char* name;
    Files files;
  } cases[] = {
      {"an include that is not there", {{"s.pov", crlf({"Red", "  #include \"gone.inc\""})}}},
      {"a seventeenth include", {{"s.pov", crlf(seventeen)}}},
      {"a line too long in the scene",
       {{"s.pov", crlf({"#include \"a.inc\"", long_line})}, {"a.inc", crlf({"#declare A = 1;"})}}},
      {"a line too long in an include",
       {{"s.pov", crlf({"#include \"a.inc\"", "#include \"b.inc\"", "A B"})},
        {"a.inc", crlf({"#declare A = 1;"})},
        {"b.inc", crlf({"#declare B = 1;", long_line})}}},
      {"a line too long in the scene and in an include",
       {{"s.pov", crlf({"#include \"a.inc\"", "A", long_line})},
        {"a.inc", crlf({"#declare A = 1;", long_line})}}},
      {"the file skev writes as an include",
       {{"s.pov", crlf({"#include \"a.inc\"", "#include \"Skeved.Inc\""})},
        {"a.inc", crlf({"#declare A = 1;"})},
        {"skeved.inc", crlf({"#declare B = 1;"})}}},
  };
  // Both runs of a case see the same files, and the text compared includes the path, line and
  // column of the error as well as its message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    lay_out(c.files);
    Options side_by_side;
    side_by_side.piece_bytes = 1;
    const std::string one_thread = described([] { return analyse_here("s.pov", "OUT.INC"); });
    // Makes sure that the case fails at all. If it stopped doing so, the two descriptions would
    // still agree and the comparison would no longer test an error. Searching backwards from
    // position 0 can only match at the very start.
    EXPECT_EQ(one_thread.rfind("error ", 0), 0u) << one_thread;
    EXPECT_EQ(described([&] { return analyse_here("s.pov", "OUT.INC", side_by_side); }),
              one_thread);
  }
}

// The include files' code read file by file side by side is put together
// as one reading: a declaration that no line of code holds (it stands in a
// comment) ends the noting of declared identifiers for the files after it.
TEST(ReportSideBySide, IncludeFilesPutTogetherAsOneReading) {
  ScratchDir dir;
  lay_out({{"s.pov", crlf({"#include \"a.inc\"", "#include \"b.inc\"", "Tone Odd"})},
           {"a.inc", crlf({"/*", "#declare Tone = 1;", "*/", "#declare Odd-Name = 1;"})},
           {"b.inc", crlf({"#declare Odd-Name = 2;", "#local Deep = 1;"})}});
  Options side_by_side;
  side_by_side.piece_bytes = 1;
  // The default options come first, so the expectation is checked on the plain reading before the
  // divided one. The piece size is printed to tell which of them failed.
  for (const Options& options : {Options(), side_by_side}) {
    const Analysis analysis = analyse_here("s.pov", "OUT.INC", options);
    ASSERT_EQ(analysis.declarations.size(), 3u);
    // Index 2 is the declaration in b.inc. Its identifier would be "Odd" if b.inc were taken by
    // itself; the empty one shows that the state left by a.inc was carried over.
    EXPECT_EQ(analysis.declarations[2].identifier, "") << options.piece_bytes;
  }
  EXPECT_EQ(described([&] { return analyse_here("s.pov", "OUT.INC", side_by_side); }),
            described([] { return analyse_here("s.pov", "OUT.INC"); }));
}

}  // namespace
}  // namespace skev::report
