// Whole runs of the built skev in scratch directories: each case lays out its
// files, runs the binary with its command-line words, and checks the console
// bytes, the exit status and what skeved.inc holds afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace skev::testing {
namespace {

using namespace std::string_literals;

// What skeved.inc must be after the run.
struct Output {
  // The default is kAbsent, so a case that leaves out .output demands that the run leaves no
  // skeved.inc. kUnchanged takes its expected bytes from the case's old_output, which must then be
  // set; bytes is read for kHolds only.
  enum Kind { kAbsent, kUnchanged, kHolds } kind = kAbsent;
  std::string bytes = {};
};
// Speaks of the lower-case name only. A run that writes into an existing SKEVED.INC also expects
// absent() and checks the real output through the case's after list.
Output absent() {
  return {Output::kAbsent, {}};
}
// For runs that must stop before they open the output: the old file has to survive byte for byte,
// so deleting it, emptying it and rewriting it all fail.
Output unchanged() {
  return {Output::kUnchanged, {}};
}
// holds("") is not the same as absent(): the file must exist with a length of zero, which is what
// a successful run with nothing to copy leaves behind.
Output holds(std::string bytes) {
  return {Output::kHolds, std::move(bytes)};
}

// One row of a table. The tables use designated initialisers, which C++ accepts only in
// declaration order, so moving a member here breaks the rows that name it. Members a row leaves
// out take the defaults given here.
struct Case {
  std::string name = {};
  // Name and bytes pairs. A name that ends in '/' stands for a directory, and its bytes are not
  // compared after the run.
  Files files = {};
  // Kept out of files on purpose of the checks: run_case demands that laid-out files stay as they
  // were, while skeved.inc is judged by output instead.
  std::optional<std::string> old_output = {};  // a skeved.inc left by an earlier run
  // The words reach the program as one tail, joined by single blanks. An empty word therefore adds
  // just a blank: {"", ""} is a tail of one blank, and {"scene.pov", "", "out.inc"} has two blanks
  // in the middle.
  std::vector<std::string> args = {};
  // Exact bytes, except that '?' stands for one upper-case hex digit (the
  // parts of the failure location that the case does not pin down).
  std::string console = {};
  // The tables pair it with the console text: 0 with no output at all, 1 with the file error, 2
  // with the usage text and 255 with an "Error NN occurred" line.
  int status = 0;
  Output output = {};
  // Further files as they must stand afterwards (nullopt: must not exist).
  // Every other laid-out file must be left as it was.
  std::vector<std::pair<std::string, std::optional<std::string>>> after = {};
};

// The console is compared byte for byte, so the CR LF pairs and the empty lines before and after
// the text count. A '?' added here would act as a wildcard in console_matches.
const std::string kUsage = "\r\nSKEV:\r\n\r\nUsage: SKEV infile.POV outfile.INC\r\n\r\n";
const std::string kFileError = "File error\r\n";

// A count of zero or less gives an empty string. The bytes are joined with nothing between them,
// so a repeated line must bring its own CR LF.
std::string repeat(const std::string& bytes, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += bytes;
  return out;
}

// "#declare D0001 = 1" and so on, one a line, for `from` to `to`.
std::string numbered_declarations(int from, int to) {
  // Both ends are included, so 1 to 600 and 601 to 1000 join without a gap or a repeat. If from is
  // greater than to, the result is empty.
  std::string out;
  // A four-digit line takes 20 characters and the closing zero byte, 21 in all. The width in %04d
  // is a minimum, so numbers from 10000 on would give longer names rather than cut ones.
  char line[32];
  for (int n = from; n <= to; ++n) {
    std::snprintf(line, sizeof line, "#declare D%04d = 1\r\n", n);
    out += line;
  }
  return out;
}

// Makes bytes readable in a failure message. count limits the source bytes, not the characters
// produced: one control byte grows to four characters, such as \x1A. A start at or past the end
// gives an empty result.
std::string printable(const std::string& bytes, std::size_t from = 0, std::size_t count = 200) {
  std::string out;
  for (std::size_t i = from; i < bytes.size() && i < from + count; ++i) {
    // The cast matters where char is signed: a byte such as 0xE9 would otherwise be negative and
    // be formatted as a long run of F digits instead of \xE9.
    const unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte < 32 || byte >= 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out += static_cast<char>(byte);
    }
  }
  // Marks a cut at the end only. Text that starts at a later offset gets no mark in front, so the
  // offset has to be told separately, as difference does.
  if (from + count < bytes.size()) out += "...";
  return out;
}

// Where two byte strings part, shown briefly (outputs run to megabytes).
std::string difference(const std::string& expected, const std::string& actual) {
  // Counts the leading bytes that agree. If one string is the beginning of the other, the count
  // stops at the shorter length, so the reported position is the first byte that only the longer
  // one has.
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
    ++at;
  // The test comes before the subtraction because size_t has no negative values: 10 - 40 would
  // wrap to a huge offset and show nothing. With a difference at byte 100 the excerpt starts at 60
  // and covers bytes 60 to 179, that is 40 shared bytes and 80 from the difference on.
  const std::size_t from = at < 40 ? 0 : at - 40;
  return "expected " + std::to_string(expected.size()) + " bytes, got " +
         std::to_string(actual.size()) + "; first difference at byte " + std::to_string(at) +
         "\n  expected: " + printable(expected, from, 120) +
         "\n  actual:   " + printable(actual, from, 120);
}

bool console_matches(const std::string& expected, const std::string& actual) {
  // Equal lengths are required first, which also keeps the shared index below within both strings.
  if (expected.size() != actual.size()) return false;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const char want = expected[i];
    const char got = actual[i];
    // A '?' in the expected text is not compared literally, so a case cannot ask for a real
    // question mark on the console.
    if (want == '?') {
      if (!((got >= '0' && got <= '9') || (got >= 'A' && got <= 'F'))) return false;
    } else if (want != got) {
      return false;
    }
  }
  return true;
}

// Lays out, runs, then checks in that order. The EXPECT checks let the later ones run, so one
// failure can show a wrong status, console and file together. A failed ASSERT returns from this
// function only: the rest of this case is skipped and run_table goes on with the next one.
void run_case(const Case& c) {
  SCOPED_TRACE("case: " + c.name);
  // The file names below are relative and no directory is handed on, so this object must exist
  // before the first write and live until the last read. It needs its name although nothing refers
  // to it: an unnamed temporary would be destroyed at the end of the statement.
  ScratchDir scratch;
  lay_out(c.files);
  // Must come before the run, as it plays the part of a file that is already there when the
  // program starts.
  if (c.old_output) write_bytes("skeved.inc", *c.old_output);

  const BinaryRun run = run_binary(c.args);

  EXPECT_EQ(run.status, c.status);
  // Only the first 200 bytes of each side are shown on failure, although the comparison covers all
  // of them.
  EXPECT_TRUE(console_matches(c.console, run.console))
      << "console: \"" << printable(run.console) << "\"\nexpected: \"" << printable(c.console)
      << "\"";

  // An empty optional means that there was no file to read, which keeps a missing skeved.inc apart
  // from one with zero bytes.
  const std::optional<std::string> output = read_bytes("skeved.inc");
  switch (c.output.kind) {
    case Output::kAbsent:
      EXPECT_FALSE(output.has_value()) << "skeved.inc exists: " << printable(output.value_or(""));
      break;
    case Output::kUnchanged:
      // Checks the table row itself. Without it a row that asks for unchanged() but sets no
      // old_output would dereference an empty optional below.
      ASSERT_TRUE(c.old_output.has_value()) << "the case has no old skeved.inc";
      ASSERT_TRUE(output.has_value()) << "skeved.inc is gone";
      // EXPECT_TRUE on a comparison, not EXPECT_EQ, which would print both operands whole on
      // failure. The largest expected output is over a megabyte. The message is streamed only when
      // the check fails, so difference costs nothing on a pass.
      EXPECT_TRUE(*output == *c.old_output) << "skeved.inc: " << difference(*c.old_output, *output);
      break;
    case Output::kHolds:
      ASSERT_TRUE(output.has_value()) << "no skeved.inc";
      EXPECT_TRUE(*output == c.output.bytes)
          << "skeved.inc: " << difference(c.output.bytes, *output);
      break;
  }

  // Runs before the sweep over the laid-out files, which skips the names listed here. A row uses
  // this list both for files the run must change and for ones it must not create, such as
  // lib/skeved.inc.
  for (const auto& [name, bytes] : c.after) {
    const std::optional<std::string> now = read_bytes(name);
    if (!bytes) {
      EXPECT_FALSE(now.has_value()) << name << " exists";
    } else {
      ASSERT_TRUE(now.has_value()) << name << " is missing";
      EXPECT_TRUE(*now == *bytes) << name << ": " << difference(*bytes, *now);
    }
  }
  // Catches side effects: a run that writes to a scene or an include fails here even when
  // skeved.inc is right.
  for (const auto& [name, bytes] : c.files) {
    // Directory entries have no bytes to compare. The test for an empty name comes first because
    // back() on an empty string is undefined.
    if (!name.empty() && name.back() == '/') continue;
    bool checked_above = false;
    // Matches by exact spelling, so an after entry must repeat the name just as files gives it;
    // otherwise the original bytes are still demanded.
    for (const auto& entry : c.after)
      checked_above = checked_above || entry.first == name;
    if (checked_above) continue;
    const std::optional<std::string> now = read_bytes(name);
    // Compares an optional with a plain string. An empty optional never equals a string, so a file
    // the run removed is reported as changed too.
    EXPECT_TRUE(now == bytes) << name << " was changed";
  }
}

// Each case makes its own scratch directory in run_case, so rows do not depend on their order and
// a failed one does not stop those after it.
void run_table(const std::vector<Case>& cases) {
  for (const Case& c : cases)
    run_case(c);
}

// A scene and an include that the argument cases share: an accepted command
// line gives the Red block, anything else shows through a different result.
const std::string kColors =
    crlf({"#declare Red = rgb <1,0,0>;", "", "#declare Blue = rgb <0,0,1>;", ""});
// The blank after Red matters: a name counts as used only when a blank or the end of the line
// follows it, so "{Red}" would mark nothing.
const std::string kUsesRed =
    crlf({"#include \"colors.inc\"", "sphere { 0, 1 pigment { color Red } }"});
// Differs from kUsesRed in the block it asks for, so the output tells which of two scenes was
// read.
const std::string kUsesBlue =
    crlf({"#include \"colors.inc\"", "box { 0, 1 pigment { color Blue } }"});
// The empty second line belongs to the expected bytes, as the empty line that closes a block is
// copied along with it.
const std::string kRedBlock = crlf({"#declare Red = rgb <1,0,0>;", ""});
const std::string kBlueBlock = crlf({"#declare Blue = rgb <0,0,1>;", ""});
// Unlike both colour blocks, so a run that rewrites the file cannot pass for one that left it
// alone. It is also a valid include, which the cases that list skeved.inc as an include rely on.
const std::string kOld = crlf({"#declare Old = 1", "// from an earlier run"});

// Built from the strings above when the program starts. Such objects are initialised from top to
// bottom within a source file, so this must stay below kUsesRed and kColors.
const Files kSceneFiles = {{"scene.pov", kUsesRed}, {"colors.inc", kColors}};

// The accepted form needs a word ending in .POV and one ending in .INC, in either order and any
// letter case, within ten words. If several words fit, the last one counts. Refused lines give the
// usage text and status 2, and create no output even though the files they name exist.
TEST(EndToEnd, CommandLine) {
  // Blanks alone separate words, so "scene.pov,out.inc" is a single word that ends in .inc and
  // leaves no scene. Leading blanks make no words, but a doubled or trailing blank makes an empty
  // one that counts towards the ten: w1 to w8, out.inc and scene.pov are ten words, and one
  // trailing blank makes them eleven.
  run_table({
      {.name = "empty command line",
       .files = kSceneFiles,
       .args = {},
       .console = kUsage,
       .status = 2,
       .output = absent()},
      {.name = "blanks only",
       .files = kSceneFiles,
       .args = {"   "},
       .console = kUsage,
       .status = 2,
       .output = absent()},
      {.name = "two empty words make one blank",
       .files = kSceneFiles,
       .args = {"", ""},
       .console = kUsage,
       .status = 2,
       .output = absent()},
      {.name = "the scene alone",
       .files = kSceneFiles,
       .args = {"scene.pov"},
       .console = kUsage,
       .status = 2,
       .output = absent()},
      {.name = "the include argument alone",
       .files = kSceneFiles,
       .args = {"out.inc"},
       .console = kUsage,
       .status = 2,
       .output = absent()},
      {.name = "a tab does not separate words",
       .files = kSceneFiles,
       .args = {"scene.pov\tout.inc"},
       .console = kUsage,
       .status = 2,
       .output = absent()},
      {.name = "quotes group nothing",
       .files = {{"my scene.pov", kUsesRed}, {"colors.inc", kColors}},
       .args = {"\"my scene.pov\"", "out.inc"},
       .console = kUsage,
       .status = 2,
       .output = absent()},
      {.name = "a comma joins the words",
       .files = kSceneFiles,
       .args = {"scene.pov,out.inc"},
       .console = kUsage,
       .status = 2,
       .output = absent()},
      {.name = "endings that only begin with .POV",
       .files = {{"scene.pov.bak", kUsesRed}, {"x.povray", kUsesRed}, {"colors.inc", kColors}},
       .args = {"scene.pov.bak", "x.povray", "out.inc"},
       .console = kUsage,
       .status = 2,
       .output = absent()},
      {.name = "ab.pov x.in",
       .files = {{"ab.pov", kUsesRed}, {"colors.inc", kColors}},
       .args = {"ab.pov", "x.in"},
       .console = kUsage,
       .status = 2,
       .output = absent()},
      {.name = ".pov .inc is accepted",
       .files = {{".pov", kUsesRed}, {"colors.inc", kColors}},
       .args = {".pov", ".inc"},
       .console = "",
       .status = 0,
       .output = holds(kRedBlock)},
      {.name = "mixed case words",
       .files = kSceneFiles,
       .args = {"Scene.Pov", "OUT.inc"},
       .console = "",
       .status = 0,
       .output = holds(kRedBlock)},
      {.name = "the include argument first",
       .files = kSceneFiles,
       .args = {"out.inc", "scene.pov"},
       .console = "",
       .status = 0,
       .output = holds(kRedBlock)},
      {.name = "the last .POV word wins",
       .files = {{"a.pov", kUsesRed}, {"b.pov", kUsesBlue}, {"colors.inc", kColors}},
       .args = {"a.pov", "b.pov", "c.inc"},
       .console = "",
       .status = 0,
       .output = holds(kBlueBlock)},
      {.name = "the last .INC word wins",
       .files = {{"scene.pov",
                  crlf({"#include \"colors.inc\"", "#include \"other.inc\"", "color Red Green"})},
                 {"colors.inc", kColors},
                 {"other.inc", crlf({"#declare Green = rgb <0,1,0>;"})}},
       .args = {"scene.pov", "colors.inc", "other.inc"},
       .console = "",
       .status = 0,
       .output = holds(kRedBlock)},
      {.name = "a doubled blank gives an empty word",
       .files = kSceneFiles,
       .args = {"scene.pov", "", "out.inc"},
       .console = "",
       .status = 0,
       .output = holds(kRedBlock)},
      {.name = "a trailing blank gives an empty last word",
       .files = kSceneFiles,
       .args = {"scene.pov", "out.inc", ""},
       .console = "",
       .status = 0,
       .output = holds(kRedBlock)},
      {.name = "an extra word is ignored",
       .files = kSceneFiles,
       .args = {"scene.pov", "out.inc", "-v"},
       .console = "",
       .status = 0,
       .output = holds(kRedBlock)},
      {.name = "exactly ten words, the scene last",
       .files = kSceneFiles,
       .args = {"w1", "w2", "w3", "w4", "w5", "w6", "w7", "w8", "out.inc", "scene.pov"},
       .console = "",
       .status = 0,
       .output = holds(kRedBlock)},
      {.name = "leading blanks make no words",
       .files = kSceneFiles,
       .args = {"", "", "", "w1", "w2", "w3", "w4", "w5", "w6", "w7", "w8", "out.inc", "scene.pov"},
       .console = "",
       .status = 0,
       .output = holds(kRedBlock)},
      {.name = "eleven words",
       .files = kSceneFiles,
       .args = {"scene.pov", "out.inc", "w3", "w4", "w5", "w6", "w7", "w8", "w9", "w10", "w11"},
       .console = kUsage,
       .status = 2,
       .output = absent()},
      {.name = "ten words and a trailing blank make eleven",
       .files = kSceneFiles,
       .args = {"w1", "w2", "w3", "w4", "w5", "w6", "w7", "w8", "out.inc", "scene.pov", ""},
       .console = kUsage,
       .status = 2,
       .output = absent()},
      {.name = "a drive letter",
       .files = {{"scenes/scene.pov", kUsesRed}, {"colors.inc", kColors}},
       .args = {"c:\\scenes\\scene.pov", "out.inc"},
       .console = kFileError,
       .status = 1,
       .output = absent()},
      {.name = "a scene in a directory, includes from the current one",
       .files = {{"scenes/room.pov", kUsesRed}, {"colors.inc", kColors}},
       .args = {"scenes\\room.pov", "room.inc"},
       .console = "",
       .status = 0,
       .output = holds(kRedBlock),
       .after = {{"scenes/skeved.inc", std::nullopt}}},
  });
}

// Tails that a Windows command line cannot carry (a tab in a file name, a
// tail of 32,767 bytes or more), kept apart so the rest runs everywhere.
TEST(EndToEnd, CommandLineBeyondWindows) {
  // The lengths follow from the joining blanks: 9 for scene.pov, 7 for out.inc and 2 blanks make
  // 18, so 32,749 p's give 32,767 bytes, the longest tail accepted here. One more byte ends the
  // run with Error 05 before the output is touched, hence the old file and unchanged().
  run_table({
      {.name = "a tail beginning with a tab keeps it in the scene name",
       .files = {{"scene.pov", kUsesRed}, {"\tscene.pov", kUsesBlue}, {"colors.inc", kColors}},
       .args = {"\tscene.pov", "out.inc"},
       .console = "",
       .status = 0,
       .output = holds(kBlueBlock)},
      {.name = "a tail of 32,767 bytes",
       .files = kSceneFiles,
       .args = {"scene.pov", "out.inc", std::string(32749, 'p')},
       .console = "",
       .status = 0,
       .output = holds(kRedBlock)},
      {.name = "a tail of 32,768 bytes",
       .files = kSceneFiles,
       .old_output = kOld,
       .args = {"scene.pov", "out.inc", std::string(32750, 'p')},
       .console = "\r\nError 05 occurred in line 0 of module SKEV     at address 0001:????\r\n",
       .status = 255,
       .output = unchanged()},
  });
}

// A scene or include that cannot be read as a file ends the run with status 1 and leaves
// skeved.inc alone, whether or not one existed. Cases with an old output show that it is not
// emptied first.
TEST(EndToEnd, FileError) {
  // The good include comes first and already holds the block that the scene uses. An output opened
  // or filled before every include had been checked would therefore show up as a changed or new
  // skeved.inc.
  const std::string uses_missing =
      crlf({"#include \"colors.inc\"", "#include \"missing.inc\"", "color Red"});
  run_table({
      {.name = "the scene is missing",
       .files = {{"colors.inc", kColors}},
       .args = {"scene.pov", "out.inc"},
       .console = kFileError,
       .status = 1,
       .output = absent()},
      {.name = "the scene is missing, an old skeved.inc stays",
       .files = {{"colors.inc", kColors}},
       .old_output = kOld,
       .args = {"scene.pov", "out.inc"},
       .console = kFileError,
       .status = 1,
       .output = unchanged()},
      {.name = "the scene is a directory",
       .files = {{"scene.pov/", ""}, {"colors.inc", kColors}},
       .args = {"scene.pov", "out.inc"},
       .console = kFileError,
       .status = 1,
       .output = absent()},
      {.name = "an include that is a device (endless zeros) is refused, not read for ever",
       .files = {{"scene.pov", crlf({"#include \"/dev/zero\"", "color Red"})}},
       .old_output = kOld,
       .args = {"scene.pov", "out.inc"},
       .console = kFileError,
       .status = 1,
       .output = unchanged()},
      {.name = "an include is missing",
       .files = {{"scene.pov", uses_missing}, {"colors.inc", kColors}},
       .args = {"scene.pov", "out.inc"},
       .console = kFileError,
       .status = 1,
       .output = absent()},
      {.name = "an include is missing, an old skeved.inc stays",
       .files = {{"scene.pov", uses_missing}, {"colors.inc", kColors}},
       .old_output = kOld,
       .args = {"scene.pov", "out.inc"},
       .console = kFileError,
       .status = 1,
       .output = unchanged()},
      {.name = "an include in a missing directory",
       .files = {{"scene.pov", crlf({"#include \"nodir/colors.inc\"", "color Red"})},
                 {"colors.inc", kColors}},
       .old_output = kOld,
       .args = {"scene.pov", "out.inc"},
       .console = kFileError,
       .status = 1,
       .output = unchanged()},
      {.name = "an include below a file",
       .files = {{"scene.pov", crlf({"#include \"colors.inc/x.inc\"", "color Red"})},
                 {"colors.inc", kColors}},
       .args = {"scene.pov", "out.inc"},
       .console = kFileError,
       .status = 1,
       .output = absent()},
      {.name = "an include that is a directory",
       .files = {{"scene.pov", crlf({"#include \"lib\"", "color Red"})}, {"lib/", ""}},
       .args = {"scene.pov", "out.inc"},
       .console = kFileError,
       .status = 1,
       .output = absent()},
  });
}

// On names whose letter case differs from the disk. The match works for each directory of a path
// as well as for the file, so "Lib/Deep/Shapes.Inc" finds lib/deep/shapes.inc, and a backslash
// separates directories like a slash.
TEST(EndToEnd, NamesInTheWrongCase) {
  const std::string new_output = kRedBlock;
  // The include with directories also pins the order of the output: the scene uses FromShapes,
  // FromExtra, FromPart, yet the blocks come in the order of the #include lines. In the last two
  // rows the output goes to skeved.inc if that spelling exists, else into the existing SKEVED.INC;
  // the file not chosen must stay as it was.
  run_table({
      {.name = "ROOM.POV finds room.pov, \"Colors.Inc\" finds colors.inc",
       .files = {{"room.pov",
                  crlf({"#include \"Colors.Inc\"", "sphere { 0, 1 pigment { color Red } }"})},
                 {"colors.inc", kColors}},
       .args = {"ROOM.POV", "ROOM.INC"},
       .console = "",
       .status = 0,
       .output = holds(kRedBlock)},
      {.name = "names spelt in mixed case on disk",
       .files = {{"Room.Pov", kUsesRed}, {"COLORS.INC", kColors}},
       .args = {"room.pov", "room.inc"},
       .console = "",
       .status = 0,
       .output = holds(kRedBlock)},
      {.name = "include names with directories",
       .files = {{"scene.pov",
                  crlf({"#include \"sub/part.inc\"", "#include \"sub\\extra.inc\"",
                        "#include \"Lib/Deep/Shapes.Inc\"", "uses FromShapes FromExtra FromPart"})},
                 {"sub/part.inc", crlf({"#declare FromPart = 1"})},
                 {"sub/extra.inc", crlf({"#declare FromExtra = 2"})},
                 {"lib/deep/shapes.inc", crlf({"#declare FromShapes = 3"})}},
       .args = {"scene.pov", "out.inc"},
       .console = "",
       .status = 0,
       .output = holds(
           crlf({"#declare FromPart = 1", "#declare FromExtra = 2", "#declare FromShapes = 3"}))},
      {.name = "skeved.inc as spelt comes before SKEVED.INC",
       .files = {{"scene.pov", kUsesRed}, {"colors.inc", kColors}, {"SKEVED.INC", kOld}},
       .old_output = kOld,
       .args = {"scene.pov", "out.inc"},
       .console = "",
       .status = 0,
       .output = holds(kRedBlock)},
      {.name = "an old SKEVED.INC receives the output",
       .files = {{"scene.pov", kUsesRed}, {"colors.inc", kColors}, {"SKEVED.INC", kOld}},
       .args = {"scene.pov", "out.inc"},
       .console = "",
       .status = 0,
       .output = absent(),
       .after = {{"SKEVED.INC", new_output}}},
  });
}

// Names that differ only in letter case, side by side: one file where names
// ignore case, so kept apart from the cases that hold everywhere.
TEST(EndToEnd, CaseVariantsSideBySide) {
  // The argument is room.pov, yet the first row expects the blue block from ROOM.POV: the spelling
  // that counts as exact is the upper-case one. The second row has no such file, so byte order
  // decides. Upper-case letters sort before lower-case ones, which puts ROOM.pov before Room.pov
  // and room.Pov.
  run_table({
      {.name = "the exact spelling comes first",
       .files = {{"room.pov", kUsesRed}, {"ROOM.POV", kUsesBlue}, {"colors.inc", kColors}},
       .args = {"room.pov", "room.inc"},
       .console = "",
       .status = 0,
       .output = holds(kBlueBlock)},
      {.name = "else the first match in byte order",
       .files = {{"room.Pov", kUsesBlue},
                 {"Room.pov", kUsesBlue},
                 {"ROOM.pov", kUsesRed},
                 {"colors.inc", kColors}},
       .args = {"room.pov", "room.inc"},
       .console = "",
       .status = 0,
       .output = holds(kRedBlock)},
  });
}

// Every include file in the first row exists and the last scene line uses each declared name, so a
// directive wrongly taken or missed shows as an extra or absent line in the output rather than as
// a file error.
TEST(EndToEnd, IncludeDirectives) {
  // A line gives at most one include, from its first lower-case #include, even inside a comment.
  // The character right after #include is passed over, so in #include"z.inc" later "w.inc" the
  // first quote found is the one closing z.inc, and the name up to the next quote, trimmed of
  // blanks, is "later". An include is left out when its name occurs anywhere in the include
  // argument, ignoring case: myscene.inc contains scene.inc, e.inc and the empty name, but not
  // other.inc.
  run_table({
      {.name = "directives in odd places",
       .files = {{"scene.pov",
                  crlf({"sphere { 0, 1 } #include \"one.inc\"", "// #include \"two.inc\"",
                        "#include\"x.inc\"", "#INCLUDE \"y.inc\"",
                        "#include\"z.inc\" later \"w.inc\"",
                        "   #include  \" Three.Inc \"  #include \"v.inc\"", "#include \"u.inc",
                        "#include", "uses UOne UTwo UX UY UZ ULater UW UThree UV UU"})},
                 {"one.inc", crlf({"#declare UOne = 1"})},
                 {"two.inc", crlf({"#declare UTwo = 2"})},
                 {"x.inc", crlf({"#declare UX = 0"})},
                 {"y.inc", crlf({"#declare UY = 0"})},
                 {"z.inc", crlf({"#declare UZ = 0"})},
                 {"w.inc", crlf({"#declare UW = 0"})},
                 {"later", crlf({"#declare ULater = 3"})},
                 {"three.inc", crlf({"#declare UThree = 4"})},
                 {"v.inc", crlf({"#declare UV = 0"})},
                 {"u.inc", crlf({"#declare UU = 0"})}},
       .args = {"scene.pov", "out.inc"},
       .console = "",
       .status = 0,
       .output = holds(crlf({"#declare UOne = 1", "#declare UTwo = 2", "#declare ULater = 3",
                             "#declare UThree = 4"}))},
      {.name = "names inside the include argument are left out",
       .files = {{"myscene.pov",
                  crlf({"#include \"scene.inc\"", "#include \"e.inc\"", "#include \"\"",
                        "#include \"   \"", "#include \"other.inc\"", "#include \"MyScene.inc\"",
                        "uses FromScene FromE FromOther FromMy"})},
                 {"scene.inc", crlf({"#declare FromScene = 1"})},
                 {"e.inc", crlf({"#declare FromE = 2"})},
                 {"other.inc", crlf({"#declare FromOther = 3"})},
                 {"myscene.inc", crlf({"#declare FromMy = 4"})}},
       .args = {"myscene.pov", "myscene.inc"},
       .console = "",
       .status = 0,
       .output = holds(crlf({"#declare FromOther = 3"}))},
      {.name = "an include argument with a directory path",
       .files = {{"scene.pov",
                  crlf({"#include \"colors.inc\"", "#include \"lib/colors.inc\"",
                        "#include \"shapes.inc\"", "uses FromColors FromLib FromShapes"})},
                 {"colors.inc", crlf({"#declare FromColors = 1"})},
                 {"lib/colors.inc", crlf({"#declare FromLib = 2"})},
                 {"shapes.inc", crlf({"#declare FromShapes = 3"})}},
       .args = {"scene.pov", "lib/colors.inc"},
       .console = "",
       .status = 0,
       .output = holds(crlf({"#declare FromShapes = 3"})),
       .after = {{"lib/skeved.inc", std::nullopt}}},
      {.name = "skeved.inc left out by the include argument",
       .files = {{"scene.pov",
                  crlf({"#include \"colors.inc\"", "#include \"skeved.inc\"", "color Red"})},
                 {"colors.inc", kColors}},
       .old_output = kOld,
       .args = {"scene.pov", "skeved.inc"},
       .console = "",
       .status = 0,
       .output = holds(kRedBlock)},
  });
}

// A block starts at a line that contains lower-case #declare, wherever it stands in the line. It
// ends before the next such line, after the first empty line, or at the end of the file. Lines
// outside a block, such as a comment after an empty line, are not copied.
TEST(EndToEnd, Blocks) {
  // A declared name starts one character after #declare and runs to the first space, so "#declare
  // Red=color rgb 1" declares "Red=color", which "color Red" does not use but "x Green=color" does
  // for its neighbour. A tab does not end a name: "Cyan\t=" needs the same tab in the scene. A
  // last line without a line end gets CR LF in the copy.
  run_table({
      {.name = "declarations without empty lines",
       .files = {{"scene.pov", crlf({"#include \"abc.inc\"", "object { A } object { C }"})},
                 {"abc.inc", crlf({"#declare A = 1", "#declare B = 2", "#declare C = 3"})}},
       .args = {"scene.pov", "out.inc"},
       .console = "",
       .status = 0,
       .output = holds(crlf({"#declare A = 1", "#declare C = 3"}))},
      {.name = "an empty line ends a block and is copied",
       .files = {{"scene.pov", crlf({"#include \"tex.inc\"", "object { A }"})},
                 {"tex.inc", crlf({"#declare A = texture {", "  pigment { Red }", "}", "",
                                   "// B is plain", "#declare B = 1"})}},
       .args = {"scene.pov", "out.inc"},
       .console = "",
       .status = 0,
       .output = holds(crlf({"#declare A = texture {", "  pigment { Red }", "}", ""}))},
      {.name = "a block runs to the end of its file",
       .files = {{"scene.pov", crlf({"#include \"first.inc\"", "#include \"second.inc\"",
                                     "object { A } object { B }"})},
                 {"first.inc", crlf({"#declare A = union {", "  sphere { 0, 1 }"}) + "}"},
                 {"second.inc", crlf({"#declare B = 2"})}},
       .args = {"scene.pov", "out.inc"},
       .console = "",
       .status = 0,
       .output = holds(crlf({"#declare A = union {", "  sphere { 0, 1 }", "}", "#declare B = 2"}))},
      {.name = "#declare in a comment ends the block",
       .files = {{"scene.pov", crlf({"#include \"wall.inc\"", "object { Wall }"})},
                 {"wall.inc", crlf({"#declare Wall = texture {", "  pigment { color White }",
                                    "  // was: #declare Wall2 = 1", "  finish { F }", "}", "",
                                    "#declare Other = 1"})}},
       .args = {"scene.pov", "out.inc"},
       .console = "",
       .status = 0,
       .output = holds(crlf({"#declare Wall = texture {", "  pigment { color White }"}))},
      {.name = "the comment's own declaration is examined next",
       .files = {{"scene.pov", crlf({"#include \"wall.inc\"", "object { Wall } Wall2"})},
                 {"wall.inc", crlf({"#declare Wall = texture {", "  pigment { color White }",
                                    "  // was: #declare Wall2 = 1", "  finish { F }", "}", "",
                                    "#declare Other = 1"})}},
       .args = {"scene.pov", "out.inc"},
       .console = "",
       .status = 0,
       .output = holds(crlf({"#declare Wall = texture {", "  pigment { color White }",
                             "  // was: #declare Wall2 = 1", "  finish { F }", "}", ""}))},
      {.name = "a line of spaces does not end a block",
       .files = {{"scene.pov", crlf({"#include \"u.inc\"", "object { A }"})},
                 {"u.inc", crlf({"#declare A = union {", "   ", "  sphere { 0, 1 }", "}", "",
                                 "#declare B = 1"})}},
       .args = {"scene.pov", "out.inc"},
       .console = "",
       .status = 0,
       .output = holds(crlf({"#declare A = union {", "   ", "  sphere { 0, 1 }", "}", ""}))},
      {.name = "a file listed twice is copied twice",
       .files = {{"scene.pov",
                  crlf({"#include \"colors.inc\"", "#include \"colors.inc\"", "color Red"})},
                 {"colors.inc", kColors}},
       .args = {"scene.pov", "out.inc"},
       .console = "",
       .status = 0,
       .output = holds(kRedBlock + kRedBlock)},
      {.name = "the same name in two files, both copied in list order",
       .files = {{"scene.pov",
                  crlf({"#include \"first.inc\"", "#include \"second.inc\"", "color Red"})},
                 {"first.inc", crlf({"#declare Red = 1"})},
                 {"second.inc", crlf({"#declare Green = 2", "#declare Red = 2"})}},
       .args = {"scene.pov", "out.inc"},
       .console = "",
       .status = 0,
       .output = holds(crlf({"#declare Red = 1", "#declare Red = 2"}))},
      {.name = "a name runs to the first space",
       .files = {{"scene.pov", crlf({"#include \"names.inc\"", "color Red", "x Green=color",
                                     "color Blue", "x Cyan\t= 4"})},
                 {"names.inc", crlf({"#declare Red=color rgb 1", "#declare Green=color rgb 2",
                                     "#declare\tBlue\t= 3", "#declare\tCyan\t= 4"})}},
       .args = {"scene.pov", "out.inc"},
       .console = "",
       .status = 0,
       .output = holds(crlf({"#declare Green=color rgb 2", "#declare\tCyan\t= 4"}))},
      {.name = "declaration lines anywhere in a line, in lower case only",
       .files = {{"scene.pov", crlf({"#include \"odd.inc\"", "uses Up In Com After"})},
                 {"odd.inc", crlf({"#DECLARE Up = 1", "   #declare In = 2", "// #declare Com = 3",
                                   "x = 1; #declare After = 4"})}},
       .args = {"scene.pov", "out.inc"},
       .console = "",
       .status = 0,
       .output =
           holds(crlf({"   #declare In = 2", "// #declare Com = 3", "x = 1; #declare After = 4"}))},
  });
}

// A line uses a name if the name's first occurrence in it is followed by a blank or the line end.
// What stands before it does not matter, so DarkRed counts as a use of Red. Letter case does
// matter, and comments are searched like other lines.
TEST(EndToEnd, Marking) {
  // The two blanks after #declare make the declared name empty: it would start at the second
  // blank, where it also ends. "Hidden" is thus not a name that a scene could use.
  const std::string empty_names = crlf({"#declare  Hidden = 1", "#declare Shown = 2"});
  // In "Redder Red" the first Red is followed by d, and the later one is not considered, so the
  // line marks nothing. The empty name is found at the start of any line, so a line that begins
  // with a blank uses it. In the last row the line "  sphere { 0, 1 }" of the kept Shown block
  // does so and brings in both blocks with an empty name, one before it and one after.
  run_table({
      {.name = "only a name followed by a blank or the line end is used",
       .files = {{"scene.pov", crlf({"#include \"m.inc\"", "Redder Red", "pigment {Red}", "Red}",
                                     "Red,", "RED ", "// Blue is not used"})},
                 {"m.inc", crlf({"#declare Red = 1", "#declare Blue = 2"})}},
       .args = {"scene.pov", "out.inc"},
       .console = "",
       .status = 0,
       .output = holds(crlf({"#declare Blue = 2"}))},
      {.name = "DarkRed in a kept block pulls in Red",
       .files = {{"scene.pov", crlf({"#include \"dark.inc\"", "box { 0, 1 pigment { Brick } }"})},
                 {"dark.inc", crlf({"#declare Red = rgb <1,0,0>;", "",
                                    "#declare Brick = pigment { color DarkRed }", "",
                                    "#declare Green = rgb <0,1,0>;", ""})}},
       .args = {"scene.pov", "out.inc"},
       .console = "",
       .status = 0,
       .output = holds(crlf(
           {"#declare Red = rgb <1,0,0>;", "", "#declare Brick = pigment { color DarkRed }", ""}))},
      {.name = "a scene line beginning with a blank marks the empty name",
       .files = {{"scene.pov", crlf({"#include \"empty.inc\"", " object { Thing }"})},
                 {"empty.inc", empty_names}},
       .args = {"scene.pov", "out.inc"},
       .console = "",
       .status = 0,
       .output = holds(crlf({"#declare  Hidden = 1"}))},
      {.name = "no line beginning with a blank leaves the empty name out",
       .files = {{"scene.pov", crlf({"#include \"empty.inc\"", "object { Shown }"})},
                 {"empty.inc", empty_names}},
       .args = {"scene.pov", "out.inc"},
       .console = "",
       .status = 0,
       .output = holds(crlf({"#declare Shown = 2"}))},
      {.name = "a kept line beginning with a blank marks the empty name",
       .files = {{"scene.pov", crlf({"#include \"empty.inc\"", "object { Shown }"})},
                 {"empty.inc",
                  crlf({"#declare  Hidden = 1", "", "#declare Shown = union {", "  sphere { 0, 1 }",
                        "}", "", "#declare", "  // the bare directive"})}},
       .args = {"scene.pov", "out.inc"},
       .console = "",
       .status = 0,
       .output =
           holds(crlf({"#declare  Hidden = 1", "", "#declare Shown = union {", "  sphere { 0, 1 }",
                       "}", "", "#declare", "  // the bare directive"}))},
  });
}

// Blocks that are kept are searched for names in turn, until a round adds nothing more.
// Declarations may use names declared later or in another file, so one pass from top to bottom is
// not enough.
TEST(EndToEnd, ClosureLoop) {
  // One block of 65,535 lines: a 16-bit count would read it as -1, the value
  // the loop starts from, and stop before Yellow is added.
  const std::string big_block = "#declare Big = union {\r\n" +
                                repeat("  sphere { 0, 1 }\r\n", 65532) +
                                crlf({"  pigment { Yellow }", "}"});
  // In the four-level row the scene marks Top, Top marks Mid, Mid marks Low and Low marks Base,
  // while the copies keep the order of the file. The big block names Yellow only in its line
  // before last, and Yellow is declared after it, so a search that stops early loses the final
  // line. Rows with nothing to copy still succeed and leave an empty file, replacing an old one.
  run_table({
      {.name = "the typical run: Gold uses Yellow",
       .files = {{"room.pov",
                  crlf({"#include \"colors.inc\"", "sphere { 0, 1 pigment { color Gold } }"})},
                 {"colors.inc", crlf({"// Standard colours", "#declare Yellow = color rgb <1,1,0>;",
                                      "", "#declare Red = color rgb <1,0,0>;", "",
                                      "#declare Gold = color Yellow", ""})}},
       .args = {"room.pov", "room.inc"},
       .console = "",
       .status = 0,
       .output = holds(
           crlf({"#declare Yellow = color rgb <1,1,0>;", "", "#declare Gold = color Yellow", ""}))},
      {.name = "indirect use over four levels",
       .files = {{"scene.pov", crlf({"#include \"levels.inc\"", "object { Top }"})},
                 {"levels.inc",
                  crlf({"#declare Mid = Low", "#declare Base = 1", "#declare Top = Mid",
                        "#declare Low = Base", "#declare Unused = 0"})}},
       .args = {"scene.pov", "out.inc"},
       .console = "",
       .status = 0,
       .output = holds(crlf({"#declare Mid = Low", "#declare Base = 1", "#declare Top = Mid",
                             "#declare Low = Base"}))},
      {.name = "indirect use across files",
       .files = {{"scene.pov",
                  crlf({"#include \"shapes.inc\"", "#include \"colors.inc\"", "object { Ball }"})},
                 {"shapes.inc", crlf({"#declare Ball = sphere { 0, 1 pigment { Red } }"})},
                 {"colors.inc", kColors}},
       .args = {"scene.pov", "out.inc"},
       .console = "",
       .status = 0,
       .output = holds(crlf({"#declare Ball = sphere { 0, 1 pigment { Red } }"}) + kRedBlock)},
      {.name = "nothing referenced empties an old skeved.inc",
       .files = {{"scene.pov", crlf({"#include \"colors.inc\"", "sphere { 0, 1 }"})},
                 {"colors.inc", kColors}},
       .old_output = kOld,
       .args = {"scene.pov", "out.inc"},
       .console = "",
       .status = 0,
       .output = holds("")},
      {.name = "no includes at all",
       .files = {{"scene.pov", crlf({"sphere { 0, 1 pigment { color Red } }"})}},
       .args = {"scene.pov", "out.inc"},
       .console = "",
       .status = 0,
       .output = holds("")},
      {.name = "an empty scene",
       .files = {{"scene.pov", ""}},
       .args = {"scene.pov", "out.inc"},
       .console = "",
       .status = 0,
       .output = holds("")},
      {.name = "an output past 32,768 lines",
       .files = {{"scene.pov", crlf({"#include \"big.inc\"", "object { Big }"})},
                 {"big.inc",
                  big_block + crlf({"#declare Yellow = rgb <1,1,0>;", "#declare Unused = 0"})}},
       .args = {"scene.pov", "out.inc"},
       .console = "",
       .status = 0,
       .output = holds(big_block + crlf({"#declare Yellow = rgb <1,1,0>;"}))},
  });
}

// When the scene lists skeved.inc itself, the old file passes the reading of the includes, but
// opening the output empties it. Copying then goes through the list in order and stops with Error
// 55 at that entry, so what was written before it remains. The include argument here does not
// contain the name; one that does leaves the entry out and the run succeeds.
TEST(EndToEnd, OutputNamedAsInclude) {
  // Shared by both scenes below. The second scene never lists last.inc, so there it only has to
  // remain unchanged.
  const Files files = {{"first.inc", crlf({"#declare FromFirst = 1"})},
                       {"last.inc", crlf({"#declare FromLast = 3"})}};
  // Has an include on each side of skeved.inc: FromFirst must reach the output and FromLast must
  // not, which shows where the copying stopped. With no old skeved.inc the same scene ends as a
  // missing include, before any output exists.
  Files listed_second = files;
  listed_second.push_back(
      {"scene.pov", crlf({"#include \"first.inc\"", "#include \"skeved.inc\"",
                          "#include \"last.inc\"", "uses FromFirst Old FromLast"})});
  // With skeved.inc first nothing has been copied when the error comes, so the expected file
  // exists but is empty, although the scene also uses FromFirst.
  Files listed_first = files;
  listed_first.push_back({"scene.pov", crlf({"#include \"skeved.inc\"", "#include \"first.inc\"",
                                             "uses FromFirst Old"})});
  run_table({
      {.name = "skeved.inc as an include keeps the blocks listed before it",
       .files = listed_second,
       .old_output = kOld,
       .args = {"scene.pov", "out.inc"},
       .console = "\r\nError 55 occurred in line 0 of module SKEV     at address 0006:????\r\n",
       .status = 255,
       .output = holds(crlf({"#declare FromFirst = 1"}))},
      {.name = "skeved.inc as the first include leaves it empty",
       .files = listed_first,
       .old_output = kOld,
       .args = {"scene.pov", "out.inc"},
       .console = "\r\nError 55 occurred in line 0 of module SKEV     at address 0006:????\r\n",
       .status = 255,
       .output = holds("")},
      {.name = "skeved.inc as an include with no old one",
       .files = listed_second,
       .args = {"scene.pov", "out.inc"},
       .console = kFileError,
       .status = 1,
       .output = absent()},
  });
}

// Pairs each limit with the first value past it: 16 includes, 1,000 declarations over all includes
// together, and lines of 32,766 bytes without their line end. Going past one gives status 255 and
// leaves the old output alone, as the limits are met while reading.
TEST(EndToEnd, Limits) {
  const std::string part = crlf({"#declare Part = 1"});
  // Ends in CR LF, so repeating it puts each directive on its own line. That is needed because a
  // line yields one include at most.
  const std::string include_part = crlf({"#include \"part.inc\""});
  // In the two Error 09 rows the last four digits are the number of the item that no longer fits,
  // in hex: 0011 is 17 and 03E9 is 1001. A left-out include does not use up a place. The long
  // lines add up as 32,762 x's plus " Red", and as the 16 bytes of "#declare Long = " plus 32,750
  // x's, 32,766 bytes each.
  run_table({
      {.name = "sixteen includes",
       .files = {{"scene.pov", repeat(include_part, 16) + crlf({"uses Part"})}, {"part.inc", part}},
       .args = {"scene.pov", "out.inc"},
       .console = "",
       .status = 0,
       .output = holds(repeat(part, 16))},
      {.name = "a seventeenth include",
       .files = {{"scene.pov", repeat(include_part, 17) + crlf({"uses Part"})}, {"part.inc", part}},
       .old_output = kOld,
       .args = {"scene.pov", "out.inc"},
       .console = "\r\nError 09 occurred in line 0 of module SKEV     at address 0003:0011\r\n",
       .status = 255,
       .output = unchanged()},
      {.name = "seventeen directives, one left out",
       .files = {{"scene.pov",
                  repeat(include_part, 16) + crlf({"#include \"skip.inc\"", "uses Part"})},
                 {"part.inc", part}},
       .args = {"scene.pov", "skip.inc"},
       .console = "",
       .status = 0,
       .output = holds(repeat(part, 16))},
      {.name = "a thousand declarations",
       .files = {{"scene.pov",
                  crlf({"#include \"a.inc\"", "#include \"b.inc\"", "uses D0007 D0999"})},
                 {"a.inc", numbered_declarations(1, 600)},
                 {"b.inc", numbered_declarations(601, 1000)}},
       .args = {"scene.pov", "out.inc"},
       .console = "",
       .status = 0,
       .output = holds(crlf({"#declare D0007 = 1", "#declare D0999 = 1"}))},
      {.name = "a thousand-and-first declaration",
       .files = {{"scene.pov", crlf({"#include \"a.inc\"", "uses D0007"})},
                 {"a.inc", numbered_declarations(1, 1001)}},
       .old_output = kOld,
       .args = {"scene.pov", "out.inc"},
       .console = "\r\nError 09 occurred in line 0 of module SKEV     at address 0004:03E9\r\n",
       .status = 255,
       .output = unchanged()},
      {.name = "a scene line of 32,766 bytes",
       .files = {{"scene.pov", crlf({"#include \"colors.inc\"", std::string(32762, 'x') + " Red"})},
                 {"colors.inc", kColors}},
       .args = {"scene.pov", "out.inc"},
       .console = "",
       .status = 0,
       .output = holds(kRedBlock)},
      {.name = "a scene line of 32,767 bytes",
       .files = {{"scene.pov",
                  crlf({std::string(32767, 'x'), "#include \"colors.inc\"", "color Red"})},
                 {"colors.inc", kColors}},
       .old_output = kOld,
       .args = {"scene.pov", "out.inc"},
       .console = "\r\nError 05 occurred in line 0 of module SKEV     at address 0003:????\r\n",
       .status = 255,
       .output = unchanged()},
      {.name = "a declaration line of 32,766 bytes is copied whole",
       .files = {{"scene.pov", crlf({"#include \"long.inc\"", "object { Long }"})},
                 {"long.inc", crlf({"#declare Long = " + std::string(32750, 'x')})}},
       .args = {"scene.pov", "out.inc"},
       .console = "",
       .status = 0,
       .output = holds(crlf({"#declare Long = " + std::string(32750, 'x')}))},
      {.name = "an include line of 32,767 bytes",
       .files = {{"scene.pov", crlf({"#include \"long.inc\"", "object { Long }"})},
                 {"long.inc", crlf({"#declare Long = 1", std::string(32767, 'x')})}},
       .old_output = kOld,
       .args = {"scene.pov", "out.inc"},
       .console = "\r\nError 05 occurred in line 0 of module SKEV     at address 0004:????\r\n",
       .status = 255,
       .output = unchanged()},
  });
}

// A CR ends a line, with or without an LF after it, but an LF alone does not. Copied lines keep
// their inner bytes and get CR LF at the end, so LF-only text comes back whole with one CR LF
// added. Byte 26 ends the data, yet the unfinished line before it still counts as a line.
TEST(EndToEnd, TextFileFormat) {
  // The LF-only scene is a single line, so its second #include is not seen and O is missing from
  // the output. The byte 0 row needs the s suffix: a plain literal turned into a string would stop
  // at the first zero byte. The line in zero.inc that holds only a byte 0 becomes empty once that
  // is dropped, and so closes the block of Zero.
  run_table({
      {.name = "LF-only files read as one line",
       .files = {{"scene.pov", "#include \"lf.inc\"\n#include \"other.inc\"\nobject { A O }\n"},
                 {"lf.inc", "#declare A = 1\n#declare B = 2\n"},
                 {"other.inc", crlf({"#declare O = 3"})}},
       .args = {"scene.pov", "out.inc"},
       .console = "",
       .status = 0,
       .output = holds("#declare A = 1\n#declare B = 2\n\r\n")},
      {.name = "a CR right after an LF is line content",
       .files = {{"scene.pov", crlf({"#include \"lfcr.inc\"", "uses A", "uses B"})},
                 {"lfcr.inc", "#declare A = 1\n\r#declare B = 2\r\n"}},
       .args = {"scene.pov", "out.inc"},
       .console = "",
       .status = 0,
       .output = holds("#declare A = 1\n\r#declare B = 2\r\n")},
      {.name = "a lone CR ends a line, the copy ends it with CR LF",
       .files = {{"scene.pov", crlf({"#include \"cr.inc\"", "uses A B"})},
                 {"cr.inc", "#declare A = 1\r#declare B = 2\r"}},
       .args = {"scene.pov", "out.inc"},
       .console = "",
       .status = 0,
       .output = holds(crlf({"#declare A = 1", "#declare B = 2"}))},
      {.name = "byte 26 ends an include's data",
       .files = {{"scene.pov", crlf({"#include \"z.inc\"", "uses A B C"})},
                 {"z.inc", "#declare A = 1\r\n#declare C = 3\x1a#declare B = 2\r\n"}},
       .args = {"scene.pov", "out.inc"},
       .console = "",
       .status = 0,
       .output = holds(crlf({"#declare A = 1", "#declare C = 3"}))},
      {.name = "byte 26 ends the scene's data",
       .files = {{"scene.pov", crlf({"#include \"a.inc\"", "object { FromA }"}) + "\x1a" +
                                   crlf({"#include \"b.inc\"", "object { FromB }"})},
                 {"a.inc", crlf({"#declare FromA = 1"})},
                 {"b.inc", crlf({"#declare FromB = 2"})}},
       .args = {"scene.pov", "out.inc"},
       .console = "",
       .status = 0,
       .output = holds(crlf({"#declare FromA = 1"}))},
      {.name = "byte 0 is dropped",
       .files = {{"scene.pov", "#include \"ze\0ro.inc\"\r\nobject { Ze\0ro }\r\n"s},
                 {"zero.inc", "#decl\0are Zero = 1\r\n\0\r\n#declare Other = 2\r\n"s}},
       .args = {"scene.pov", "out.inc"},
       .console = "",
       .status = 0,
       .output = holds(crlf({"#declare Zero = 1", ""}))},
  });
}

}  // namespace
}  // namespace skev::testing
