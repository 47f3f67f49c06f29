// The skev-report command: skev's two words read by skev's rules, options,
// usage, help and version, errors in the compiler form that name the file,
// each output form (diagnostics, full listing, graph, JSON against the schema
// that the manual documents), colour, and the real binary's streams and exit
// statuses.
#include "report/report_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "report/json_schema.h"
#include "test_support.h"

namespace skev::report {
namespace {

using skev::testing::crlf;
using skev::testing::read_bytes;
using skev::testing::run_binary;
using skev::testing::ScratchDir;
using skev::testing::write_bytes;
using Files = std::vector<std::pair<std::string, std::string>>;

// A name that ends in '/' makes a directory, which is how a case puts a directory where a file is
// expected; its bytes are then ignored. Names are relative and so land in the current directory,
// and the tests therefore create a ScratchDir before they call this. A name must not be empty, as
// back() is read from it.
void lay_out(const Files& files) {
  for (const auto& [name, bytes] : files) {
    if (name.back() == '/') {
      std::filesystem::create_directories(name);
    } else {
      write_bytes(name, bytes);
    }
  }
}

// Mixed-case names, so that a report naming files as skev spells them
// internally (upper case) names nothing that exists.
void lay_out_room() {
  // The numbers expected below come from this layout. The scene uses Gold with a blank after it,
  // and Gold uses Yellow, so those two of the four declarations are kept. 'Blue]' has no blank
  // after the name, so Blue is dropped, and nothing uses Wall. The two includes have 5 + 1 = 6
  // lines, of which Colors.inc:1 to 4 are kept.
  lay_out({{"Room.pov", crlf({"#include \"Colors.inc\"", "#include \"room.inc\"",
                              "sphere { 0, 1 pigment { color Gold } }", "color Blue]"})},
           {"Colors.inc", crlf({"#declare Yellow = rgb <1,1,0>;", "",
                                "#declare Gold = color Yellow ", "", "#declare Blue = rgb z;"})},
           {"room.inc", crlf({"#declare Wall = 1;"})}});
}

// The room is laid out so that room.pov and room.inc exist: what gets refused here is the command
// line itself, not a file that can't be opened.
TEST(ReportCommand, CommandLinesSkevWouldRefuseGiveTheUsage) {
  ScratchDir dir;
  lay_out_room();
  // The cases cover no words at all, a blank word, one of the two words absent, two names run
  // together by a comma or a tab, a name whose ending is not the last thing in the word, both
  // names coming only after nine other words, bad or conflicting options, and a word of 40,004
  // bytes.
  const std::vector<std::vector<std::string>> refused = {
      {},
      {"   "},
      {"room.pov"},
      {"room.inc"},
      {"room.pov,room.inc"},
      {"room.pov\troom.inc"},
      {"room.pov.bak", "room.inc"},
      {"a", "b", "c", "d", "e", "f", "g", "h", "i", "room.pov", "room.inc"},
      {"--frobnicate", "room.pov", "room.inc"},
      {"room.pov", "room.inc", "--library"},
      {"--library", "/nonexistent/skev", "room.pov", "room.inc"},
      {"--library=Room.pov", "room.pov", "room.inc"},
      {"--color=sometimes", "room.pov", "room.inc"},
      {"--json", "--dot", "room.pov", "room.inc"},
      {std::string(40000, 'x') + ".pov", "room.inc"},
  };
  // A refusal leaves standard output empty and puts the usage on the error stream. A failure
  // prints the number of words rather than the words, one of which is 40,004 bytes long.
  for (const auto& arguments : refused) {
    const CommandResult result = run_report(arguments);
    EXPECT_EQ(result.status, kReportUsage) << arguments.size();
    EXPECT_TRUE(result.out.empty());
    EXPECT_NE(result.err.find("Usage: skev-report"), std::string::npos) << result.err;
  }
  // Besides the usage, the message says which word was not found.
  EXPECT_NE(run_report({"room.inc"}).err.find("no word ends in .POV"), std::string::npos);
}

// Nothing named out.inc is laid out, so these runs also show that the include argument need not
// name a file that exists.
TEST(ReportCommand, ReadsTheWordsAsSkevDoes) {
  ScratchDir dir;
  lay_out_room();
  // Case, order, extra words and a doubled blank are all skev's business.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"room.pov", "out.inc"},
                                             {"OUT.INC", "Room.Pov"},
                                             {"room.pov", "", "out.inc", "-v"},
                                             {"a.pov", "room.pov", "x.inc", "out.inc"},
                                             {"--", "room.pov", "out.inc"}}) {
    // The option goes in front because the heading checked below belongs to the full listing. In
    // the last case this gives "--full -- room.pov out.inc": the option before "--" still counts,
    // and the words after it are still read.
    std::vector<std::string> full = {"--full"};
    full.insert(full.end(), arguments.begin(), arguments.end());
    const CommandResult result = run_report(full);
    EXPECT_EQ(result.status, kReportSuccess) << result.err;
    // The scene is named as it is spelled on disk, with the upper-case form in brackets. In the
    // case with two words of each kind, Room.pov and OUT.INC are the later ones, so the last word
    // of a kind wins.
    EXPECT_NE(result.out.find("skev-report for Room.pov [ROOM.POV] with the include argument "
                              "OUT.INC\n"),
              std::string::npos)
        << result.out;
  }
  // The include argument leaves out every include whose name occurs in it.
  const CommandResult left_out = run_report({"--full", "room.pov", "myroom.inc"});
  ASSERT_EQ(left_out.status, kReportSuccess) << left_out.err;
  // "myroom.inc" contains "room.inc", so that include is listed as left out even though the two
  // names differ.
  EXPECT_NE(left_out.out.find("left out by the include argument:\n     room.inc  "),
            std::string::npos)
      << left_out.out;
}

// "room.pov" alone is refused with the usage, as tested above, but help is given before the words
// are judged. No files are laid out, since neither option needs any.
TEST(ReportCommand, HelpAndVersion) {
  for (const char* option : {"-h", "--help"}) {
    const CommandResult result = run_report({option, "room.pov"});
    EXPECT_EQ(result.status, kReportSuccess);
    EXPECT_EQ(result.out, kHelpText);
    EXPECT_TRUE(result.err.empty());
  }
  // The newline on both sides asks for a heading on a line of its own. Without it, "OUTPUT" would
  // be found inside "JSON OUTPUT".
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "OUTPUT", "JSON OUTPUT",
                              "EXIT STATUS", "EXAMPLES"})
    EXPECT_NE(std::string(kHelpText).find(std::string("\n") + section + "\n"), std::string::npos)
        << section;
  const CommandResult version = run_report({"--version"});
  EXPECT_EQ(version.status, kReportSuccess);
  EXPECT_EQ(version.out, std::string("skev-report ") + SKEV_VERSION + "\n");
}

// Blue's warning is the one diagnostic this layout gives, so the text can be compared whole.
TEST(ReportCommand, DefaultOutputIsTheDiagnosticsThenTheSummary) {
  ScratchDir dir;
  lay_out_room();
  const CommandResult result = run_report({"room.pov", "out.inc"});
  ASSERT_EQ(result.status, kReportSuccess) << result.err;
  const std::string& out = result.out;
  // rfind with position 0 looks for a prefix, so nothing may come before the diagnostic. "color "
  // takes six columns, which puts Blue at 4:7, and the underline is four wide, the length of the
  // name without the bracket.
  EXPECT_EQ(out.rfind("Room.pov:4:7: warning: 'Blue' is dropped [dropped-name]\n"
                      "  skev reads 'Blue]' here and counts a name only when a blank or the "
                      "line end\n"
                      "  follows it\n"
                      "    4 | color Blue]\n"
                      "      |       ^~~~\n"
                      "note: put a blank after the name: 'Blue '",
                      0),
            0u)
      << out;
  // Two of four declarations and four of six lines are kept; 4 / 6 gives the 66.7%.
  for (const char* expected : {
           "\nSummary\n  includes       2 listed, 0 left out by the include argument\n",
           "  declarations   4: 2 kept, 2 dropped\n",
           "  lines kept     4 of 6 (66.7%)\n",
           "  diagnostics    1 warning(s), 0 note(s)\n",
           "  skev's end     normal end: skeved.inc written, exit status 0\n",
       })
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n---\n" << out;
  // No listing of declarations unless asked for.
  EXPECT_EQ(out.find("Wall"), std::string::npos);
  // The input files have CR LF line ends and the excerpt quotes one of their lines, so a CR could
  // get through to the report if it were not stripped.
  EXPECT_EQ(out.find('\r'), std::string::npos);
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  // The summary tells how skev would end, including that skeved.inc is written, but the report
  // itself must not create that file.
  EXPECT_FALSE(read_bytes("skeved.inc").has_value());
  // Every line but a diagnostic's first fits in 80 columns.
  std::size_t start = 0;
  // The output ends with a newline, so after the last line end + 1 equals out.size() and the loop
  // stops.
  while (start < out.size()) {
    const std::size_t end = out.find('\n', start);
    const std::string line = out.substr(start, end - start);
    // The first line of a diagnostic carries the path and the whole message, so its length depends
    // on the names involved.
    if (line.find(": warning: ") == std::string::npos &&
        line.find(": note: ") == std::string::npos) {
      EXPECT_LE(line.size(), 80u) << line;
    }
    start = end + 1;
  }
}

// A use chain reads from the user outwards: Yellow is used in Gold, and Gold is used by the scene,
// hence "Gold < scene". A declaration that the scene uses directly, such as Gold, shows just the
// place of use.
TEST(ReportCommand, FullListingGivesEveryDeclarationAndItsChain) {
  ScratchDir dir;
  lay_out_room();
  const CommandResult result = run_report({"--full", "room.pov", "out.inc"});
  ASSERT_EQ(result.status, kReportSuccess) << result.err;
  const std::string& out = result.out;
  for (const char* expected : {
           "\nIncludes\n  1  Colors.inc  from Room.pov:1\n  2  room.inc    from Room.pov:2\n",
           "  Colors.inc:1  Yellow  kept, used at Colors.inc:3 in Gold < scene\n",
           "  Colors.inc:3  Gold    kept, used at Room.pov:3\n",
           "  Colors.inc:5  Blue    dropped\n",
           "  room.inc:1    Wall    dropped\n",
           "\nDiagnostics\nRoom.pov:4:7: warning: 'Blue' is dropped",
           "\nSummary\n",
       })
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n---\n" << out;
}

// Nodes are numbered from 0 in the order of declaration, so d0 is Yellow and d1 is Gold. An edge
// runs from the user to what it uses and is labelled with the place of the use.
TEST(ReportCommand, DotGraphLeadsFromTheSceneToEachKeptDeclaration) {
  ScratchDir dir;
  lay_out_room();
  const CommandResult result = run_report({"--dot", "room.pov", "out.inc"});
  ASSERT_EQ(result.status, kReportSuccess) << result.err;
  EXPECT_EQ(result.out.rfind("digraph skeved {\n", 0), 0u) << result.out;
  EXPECT_NE(result.out.find("scene [shape=ellipse, label=\"Room.pov\"];"), std::string::npos);
  EXPECT_NE(result.out.find("d1 [label=\"Gold\\nColors.inc:3\"];"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("scene -> d1 [label=\"Room.pov:3\"];"), std::string::npos);
  EXPECT_NE(result.out.find("d1 -> d0 [label=\"Colors.inc:3\"];"), std::string::npos);
  // Blue is named in the scene but dropped, so it must have neither a node nor an edge.
  EXPECT_EQ(result.out.find("Blue"), std::string::npos);
  EXPECT_EQ(result.out.substr(result.out.size() - 2), "}\n");
}

// Each case gets a directory of its own. The expected text is compared as a prefix, so a message
// may stop where the rest is not fixed, as it does for the directory that stands in for a scene.
TEST(ReportCommand, ErrorsNameTheFileInTheCompilerForm) {
  struct Case {
    std::string name;
    Files files;
    std::string message;
  };
  std::vector<std::string> seventeen;
  for (int i = 1; i <= 17; ++i)
    seventeen.push_back("#include \"i" + std::to_string(i) + ".inc\"");
  std::vector<std::string> declarations;
  for (int i = 0; i < 1001; ++i)
    declarations.push_back("#declare N" + std::to_string(i) + " = 1;");
  // The places follow from the layouts: a comment line and two blanks before the missing include
  // give 2:3, and an empty line before the long one gives 2:1. The last case spells the include
  // "Skeved.Inc" while the file is skeved.inc, so the name must be matched without regard to case.
  const std::vector<Case> cases = {
      {"no scene",
       {},
       "Room.pov: error: cannot open it: no such file; skev stops with \"File "
       "error\"\n"},
      {"no include",
       {{"Room.pov", crlf({"// the walls", "  #include \"Gone.inc\""})}},
       "Room.pov:2:3: error: cannot open the include file 'Gone.inc': no such file; skev stops "
       "with \"File error\"\n"},
      {"a directory for a scene", {{"Room.pov/", ""}}, "Room.pov: error: cannot open it: "},
      {"a seventeenth include",
       {{"Room.pov", crlf(seventeen)}},
       "Room.pov:17:1: error: a 17th include; skev's include list holds 16; skev stops with "
       "error 09 (more than 16 include files, or more than 1,000 declarations)\n"},
      {"a thousand and first declaration",
       {{"Room.pov", crlf({"#include \"big.inc\""})}, {"big.inc", crlf(declarations)}},
       "big.inc:1001:1: error: a 1001st declaration; skev's catalogue holds 1000; skev stops "
       "with error 09 (more than 16 include files, or more than 1,000 declarations)\n"},
      {"a line too long",
       {{"Room.pov", crlf({"#include \"long.inc\""})},
        {"long.inc", crlf({"", std::string(40000, 'x')})}},
       "long.inc:2:1: error: cannot read: a line of 32,767 bytes or more, longer than skev can "
       "read; skev stops with error 05 (a line of 32,767 bytes or more)\n"},
      {"the file skev writes, named as an include",
       {{"Room.pov", crlf({"#include \"Skeved.Inc\""})}, {"skeved.inc", crlf({"#declare A = 1"})}},
       "Room.pov: error: the scene includes skeved.inc, the file that skev writes, and skev "
       "empties it first; skev stops with error 55"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    lay_out(c.files);
    const CommandResult result = run_report({"Room.pov", "out.inc"});
    EXPECT_EQ(result.status, kReportFileError);
    EXPECT_TRUE(result.out.empty());
    EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << result.err;
    // Nothing written: every file as it was laid out, and no other.
    std::size_t files = 0;
    // Directories are not counted here, which agrees with the loop below skipping names that end
    // in '/'.
    for (const auto& entry : std::filesystem::directory_iterator("."))
      files += entry.is_regular_file() ? 1 : 0;
    std::size_t laid_out = 0;
    for (const auto& [name, bytes] : c.files) {
      if (name.back() == '/') continue;
      ++laid_out;
      // read_bytes gives an optional, so a file that has gone missing fails this as well as one
      // that has changed. It matters most for skeved.inc, which skev would empty and the report
      // must leave alone.
      EXPECT_EQ(read_bytes(name), bytes) << name;
    }
    EXPECT_EQ(files, laid_out);
  }
}

TEST(ReportCommand, ColourFollowsTheTerminalAndTheConventions) {
  struct Case {
    std::vector<std::string> options;
    Terminal terminal;
    bool colour;
  };
  // The values are, in order, is_terminal, no_color and dumb.
  const Terminal tty{true, false, false};
  const Terminal no_color{true, true, false};
  const Terminal dumb{true, false, true};
  const Terminal pipe{false, false, false};
  // With no option, or with auto, colour needs a terminal that is not dumb and has no_color unset.
  // An explicit choice overrides all three values, and a bare --color means always.
  const std::vector<Case> cases = {
      {{}, tty, true},
      {{}, pipe, false},
      {{}, no_color, false},
      {{}, dumb, false},
      {{"--color=auto"}, tty, true},
      {{"--color=never"}, tty, false},
      {{"--color=always"}, pipe, true},
      {{"--color=always"}, no_color, true},
      {{"--color"}, dumb, true},
  };
  ScratchDir dir;
  lay_out_room();
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"room.pov", "out.inc"});
    const CommandResult result = run_report(arguments, c.terminal);
    ASSERT_EQ(result.status, kReportSuccess) << result.err;
    // Both directions are tested: an escape must be there when colour is expected and absent when
    // it is not.
    EXPECT_EQ(result.out.find("\x1b[") != std::string::npos, c.colour)
        << ::testing::PrintToString(c.options) << c.terminal.is_terminal << c.terminal.no_color
        << c.terminal.dumb;
    // 1;35 is bold magenta and 0 resets it; the reset must come straight after the colon, so that
    // the message is not coloured too.
    if (c.colour) {
      EXPECT_NE(result.out.find("\x1b[1;35mwarning:\x1b[0m"), std::string::npos) << result.out;
    }
  }
  // Errors too.
  ScratchDir empty;
  // This directory holds no scene, so the run fails, and the error line must begin in bold.
  EXPECT_EQ(run_report({"--color=always", "gone.pov", "x.inc"}).err.rfind("\x1b[1m", 0), 0u);
}

// The room has one warning, for Blue. The status must not depend on the output form, so JSON is
// tried too, and without the option the same warning still counts as success.
TEST(ReportCommand, FailOnWarningExitsWithThree) {
  ScratchDir dir;
  lay_out_room();
  EXPECT_EQ(run_report({"--fail-on-warning", "room.pov", "out.inc"}).status, kReportWarnings);
  EXPECT_EQ(run_report({"--fail-on-warning", "--json", "room.pov", "out.inc"}).status,
            kReportWarnings);
  EXPECT_EQ(run_report({"room.pov", "out.inc"}).status, kReportSuccess);
  // Notes are not warnings.
  ScratchDir quiet;
  lay_out({{"s.pov", crlf({"#include \"a.inc\"", "A "})},
           {"a.inc", crlf({"#version 3.7;", "#declare A = 1;"})}});
  const CommandResult notes = run_report({"--fail-on-warning", "s.pov", "out.inc"});
  EXPECT_EQ(notes.status, kReportSuccess) << notes.out;
  // This shows that a note was really given; without it the success above could come from a run
  // with no diagnostics at all.
  EXPECT_NE(notes.out.find("note:"), std::string::npos);
}

// One small layout for each kind of diagnostic.
struct KindCase {
  // The word in brackets that ends the diagnostic's first line, which is also the value of "kind"
  // in the JSON.
  std::string kind;
  // True if this kind must be a warning, false if it must be a note.
  bool warning;
  Files files;
};

// Both the text test and the JSON test run through this list, so a kind added here is checked in
// both forms. A layout may cause other kinds as well: include-commented and redeclared share the
// same one. The tests therefore look for the named kind among whatever is reported.
std::vector<KindCase> kind_cases() {
  // Each scene is s.pov, and most begin with this line, so that a.inc is in play and what follows
  // brings out the kind.
  const std::string head = "#include \"a.inc\"";
  // Small details decide these cases. The blank in "A " makes the name count as used, while
  // "Clear]" has none. The line-ends file uses LF alone, Glass_Finish= and Odd=1 have no blank
  // before the sign, the union has an empty line inside it, and predicted-end puts a directory
  // where skeved.inc would be written.
  return {
      {"line-ends",
       true,
       {{"s.pov", crlf({head, "A "})}, {"a.inc", "#declare A = 1;\n#declare B = 2;\n"}}},
      {"dropped-name",
       true,
       {{"s.pov", crlf({head, "color_map { [0 Clear] }"})},
        {"a.inc", crlf({"#declare Clear = rgbf 1;"})}}},
      {"uncatalogued",
       true,
       {{"s.pov", crlf({head, "finish { Glass_Finish }"})},
        {"a.inc", crlf({"#declare Glass_Finish= finish { phong 1 }"})}}},
      {"nested-include",
       true,
       {{"s.pov", crlf({head, "color Deep "})},
        {"a.inc", crlf({"#include \"b.inc\""})},
        {"b.inc", crlf({"#declare Deep = rgb 0;"})}}},
      {"include-unread",
       true,
       {{"s.pov", crlf({head, "sphere { 0, 1 }"})}, {"a.inc", crlf({"#include \"gone.inc\""})}}},
      {"include-kept",
       true,
       {{"s.pov", crlf({head, "Kept "})},
        {"a.inc", crlf({"#declare Kept = 1;", "#include \"more.inc\""})}}},
      {"order",
       true,
       {{"s.pov", crlf({head, "Oak "})},
        {"a.inc", crlf({"#declare Oak = texture { pigment { Oak_Light } }", "",
                        "#declare Oak_Light = rgb x;"})}}},
      {"include-commented",
       true,
       {{"s.pov", crlf({"// #include \"a.inc\"", "#declare Twice = 2;", "Twice "})},
        {"a.inc", crlf({"#declare Twice = 1;"})}}},
      {"redeclared",
       true,
       {{"s.pov", crlf({"// #include \"a.inc\"", "#declare Twice = 2;", "Twice "})},
        {"a.inc", crlf({"#declare Twice = 1;"})}}},
      {"outside-block",
       true,
       {{"s.pov", crlf({head, "sphere { 0, 1 }"})},
        {"a.inc", crlf({"light_source { <0, 9, 0> rgb 1 }", "light_source { 9, 1 }",
                        "light_source { -9, 1 }"})}}},
      {"open-block",
       true,
       {{"s.pov", crlf({head, "Cut "})},
        {"a.inc",
         crlf({"#declare Cut = union {", "  sphere { 0, 1 }", "", "  box { 0, 1 }", "}"})}}},
      {"predicted-end",
       true,
       {{"s.pov", crlf({head, "A "})}, {"a.inc", crlf({"#declare A = 1;"})}, {"skeved.inc/", ""}}},
      {"outside-directives",
       false,
       {{"s.pov", crlf({head, "A "})}, {"a.inc", crlf({"#version 3.7;", "#declare A = 1;"})}}},
      {"odd-name",
       false,
       {{"s.pov", crlf({head, "sphere { 0, 1 }"})}, {"a.inc", crlf({"#declare Odd=1;"})}}},
      {"empty-name",
       false,
       {{"s.pov", crlf({head, "A "})},
        {"a.inc", crlf({"// ends with #declare", "#declare A = 1;"})}}},
      {"include-unnamed",
       false,
       {{"s.pov", crlf({head, "#include Name", "A "})}, {"a.inc", crlf({"#declare A = 1;"})}}},
      {"include-nested",
       false,
       {{"s.pov", crlf({head, "A "})},
        {"a.inc", crlf({"#include \"b.inc\"", "#declare A = 1;"})},
        {"b.inc", crlf({"#declare B = 1;"})}}},
      {"include-listed",
       false,
       {{"s.pov", crlf({head, "#include \"b.inc\"", "A "})},
        {"a.inc", crlf({"#include \"b.inc\"", "#declare A = 1;"})},
        {"b.inc", crlf({"#declare B = 1;"})}}},
      {"include-in-macro",
       false,
       {{"s.pov", crlf({head, "A "})},
        {"a.inc", crlf({"#macro M()", "#include \"b.inc\"", "#end", "#declare A = 1;"})}}},
      {"include-computed",
       false,
       {{"s.pov", crlf({head, "A "})},
        {"a.inc", crlf({"#include concat(\"b\", \".inc\")", "#declare A = 1;"})}}},
  };
}

// Lines are split at CR, so a file with LF alone is a single line, as in the line-ends case. The
// LF of a closing CR LF is left over as a last piece and counted: "a\r\nb\r\n" gives 3. A file
// that can't be opened gives 0.
int lines_in(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  int lines = 0;
  for (std::string line; std::getline(in, line, '\r');)
    ++lines;
  return lines;
}

// A diagnostic's first line as a compiler-style parser (an editor's quickfix
// list, a CI annotator) reads it: "path:line:col: severity: message [kind]",
// or "path: severity: message [kind]" with line and column 0.
struct ParsedDiagnostic {
  std::string path;
  // 0 means that the diagnostic names a file but no place in it; real lines and columns start at
  // 1.
  int line = 0;
  int column = 0;
  std::string severity;
  // Stays empty for an error.
  std::string kind;
};

// Empty text is refused, so the std::stoi calls below get at least one digit.
bool all_digits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// For "Room.pov:4:7: warning: 'Blue' is dropped [dropped-name]", the severity is found at 12, so
// the place is "Room.pov:4:7". Its colons at 8 and 10 enclose the line, 4, and the column, 7,
// follows. What is left is the path, and the kind is read from the end. Any line that does not
// have this form gives nullopt.
std::optional<ParsedDiagnostic> parse_diagnostic(const std::string& text) {
  ParsedDiagnostic parsed;
  std::size_t at = std::string::npos;
  for (const char* severity : {"warning", "note", "error"}) {
    at = text.find(std::string(": ") + severity + ": ");
    if (at != std::string::npos) {
      parsed.severity = severity;
      break;
    }
  }
  // A place must come before the severity. This turns away indented excerpt lines, and also "note:
  // ..." at the start of a line, which belongs to the diagnostic above it.
  if (at == std::string::npos || at == 0 || text[0] == ' ') return std::nullopt;
  std::string place = text.substr(0, at);
  const std::size_t last = place.rfind(':');
  const std::size_t before = last == std::string::npos ? last : place.rfind(':', last - 1);
  // Unless both parts are numbers, the colons are taken as part of the path, and line and column
  // stay 0.
  if (before != std::string::npos && all_digits(place.substr(before + 1, last - before - 1)) &&
      all_digits(place.substr(last + 1))) {
    parsed.line = std::stoi(place.substr(before + 1, last - before - 1));
    parsed.column = std::stoi(place.substr(last + 1));
    place.resize(before);
  }
  parsed.path = place;
  // Warnings and notes end with their kind; errors have none.
  if (parsed.severity == "error") return parsed;
  // The last " [" is the one wanted, since a message may itself quote a bracket. One found before
  // the severity would belong to the path, so it does not count.
  const std::size_t open = text.rfind(" [");
  if (text.back() != ']' || open == std::string::npos || open < at) return std::nullopt;
  // The 3 takes off the two characters of " [" and the closing bracket.
  parsed.kind = text.substr(open + 2, text.size() - open - 3);
  return parsed;
}

TEST(ReportOutput, EachKindParsesAsACompilerDiagnosticThatOpens) {
  for (const KindCase& c : kind_cases()) {
    SCOPED_TRACE(c.kind);
    ScratchDir dir;
    lay_out(c.files);
    const CommandResult result = run_report({"s.pov", "out.inc"});
    ASSERT_EQ(result.status, kReportSuccess) << result.err;
    std::set<std::string> kinds;
    std::size_t start = 0;
    while (start < result.out.size()) {
      const std::size_t end = result.out.find('\n', start);
      const std::string line = result.out.substr(start, end - start);
      start = end + 1;
      const std::optional<ParsedDiagnostic> parsed = parse_diagnostic(line);
      if (!parsed) {
        // Anything else is the excerpt, a note that goes with the one above,
        // or the summary: never a line that looks like a diagnostic.
        EXPECT_EQ(line.find(": warning:"), std::string::npos) << line;
        continue;
      }
      // Errors go to the other stream, so none may turn up among the diagnostics.
      EXPECT_NE(parsed->severity, "error") << line;
      // Without a line the path need only exist, and may be a directory. With one, an editor would
      // open it there, so it must be a regular file and the line must lie within it.
      if (parsed->line == 0) {
        EXPECT_TRUE(std::filesystem::exists(parsed->path)) << line;
      } else {
        ASSERT_TRUE(std::filesystem::is_regular_file(parsed->path)) << line;
        EXPECT_LE(parsed->line, lines_in(parsed->path)) << line;
        EXPECT_GE(parsed->column, 1) << line;
      }
      // The severity is checked for the kind under test alone; other kinds in the same report have
      // cases of their own.
      if (parsed->kind == c.kind) {
        EXPECT_EQ(parsed->severity == "warning", c.warning) << line;
      }
      kinds.insert(parsed->kind);
    }
    EXPECT_EQ(kinds.count(c.kind), 1u) << result.out;
  }
  // And an error, on standard error.
  ScratchDir dir;
  lay_out({{"s.pov", crlf({"#include \"gone.inc\""})}});
  const CommandResult error = run_report({"s.pov", "out.inc"});
  const std::optional<ParsedDiagnostic> parsed =
      parse_diagnostic(error.err.substr(0, error.err.find('\n')));
  ASSERT_TRUE(parsed.has_value()) << error.err;
  EXPECT_EQ(parsed->severity, "error");
  EXPECT_EQ(parsed->path, "s.pov");
  EXPECT_EQ(parsed->line, 1);
}

// The include has six statements outside any declaration, all of one kind. They must share one
// diagnostic without any of them being lost from the count.
TEST(ReportOutput, FindingsOfOneKindInOneFileAreOneDiagnostic) {
  ScratchDir dir;
  lay_out({{"s.pov", crlf({"#include \"a.inc\"", "sphere { 0, 1 }"})},
           {"a.inc", crlf({"light_source { 1, 1 }", "light_source { 2, 1 }", "box { 0, 1 }",
                           "light_source { 3, 1 }", "plane { y, 0 }", "sphere { 0, 1 }"})}});
  const CommandResult result = run_report({"s.pov", "out.inc"});
  ASSERT_EQ(result.status, kReportSuccess);
  std::size_t diagnostics = 0;
  // The tag appears once for each diagnostic, so counting the tags counts the diagnostics.
  for (std::size_t at = result.out.find("[outside-block]"); at != std::string::npos;
       at = result.out.find("[outside-block]", at + 1))
    ++diagnostics;
  EXPECT_EQ(diagnostics, 1u) << result.out;
  // The diagnostic itself stands at the first finding. The note gives the places of the next four
  // and counts the rest: 1 + 4 + 1 = 6.
  EXPECT_NE(result.out.find("note: 6 of this kind in this file; the others at 2:1 'light_source', "
                            "3:1 'box',\n      4:1 'light_source', 5:1 'plane' and 1 more\n"),
            std::string::npos)
      << result.out;
  // The summary counts findings, not the diagnostics that group them.
  EXPECT_NE(result.out.find("  diagnostics    6 warning(s), 0 note(s)\n"), std::string::npos);
}

// The ASSERT leaves this helper but not the test that called it, so a caller goes on to its next
// check. Each breach of the schema is reported as a failure of its own.
void expect_valid_json(const std::string& text, const skev::testing::Json& schema) {
  std::string error;
  const std::optional<skev::testing::Json> document = skev::testing::parse_json(text, error);
  ASSERT_TRUE(document.has_value()) << error << "\n" << text;
  for (const std::string& problem : skev::testing::schema_errors(*document, schema))
    ADD_FAILURE() << problem;
}

TEST(ReportJson, FollowsTheDocumentedSchemaOnEveryKind) {
  const skev::testing::Json schema = skev::testing::documented_schema();
  for (const KindCase& c : kind_cases()) {
    SCOPED_TRACE(c.kind);
    ScratchDir dir;
    lay_out(c.files);
    const CommandResult result = run_report({"--json", "s.pov", "out.inc"});
    ASSERT_EQ(result.status, kReportSuccess) << result.err;
    expect_valid_json(result.out, schema);
    // The search includes the blank after the colon, so it depends on the layout of the JSON as
    // well as on its content.
    EXPECT_NE(result.out.find("\"kind\": \"" + c.kind + "\""), std::string::npos) << result.out;
  }
  // Bytes that are not text: control bytes escaped, others read as Latin-1.
  ScratchDir dir;
  lay_out({{"s.pov", crlf({"#include \"a.inc\"", "X\x01\xe9 ", "\"\\ A "})},
           {"a.inc", crlf({"#declare X\x01\xe9 = 1;", "#declare A = 1;"})}});
  const CommandResult odd = run_report({"--json", "s.pov", "out.inc"});
  ASSERT_EQ(odd.status, kReportSuccess);
  expect_valid_json(odd.out, schema);
  EXPECT_NE(odd.out.find("\"name\": \"X\\u0001\xc3\xa9\""), std::string::npos) << odd.out;
}

// The schema test above proves something only if the validator can fail, so here a good report is
// damaged in one place at a time.
TEST(ReportJson, TheValidatorCatchesWhatBreaksTheSchema) {
  const skev::testing::Json schema = skev::testing::documented_schema();
  ScratchDir dir;
  lay_out_room();
  const std::string good = run_report({"--json", "room.pov", "out.inc"}).out;
  // In order: a number for a boolean, a wrong fixed value, a number out of range, a member the
  // schema does not know, a required member taken out, and a fraction for a whole number.
  const std::vector<std::pair<std::string, std::string>> breaks = {
      {"\"kept\": true", "\"kept\": 1"},
      {"\"format\": \"skev-report\"", "\"format\": \"other\""},
      {"\"writes\": 3", "\"writes\": 0"},
      {"\"lines\": 4\n", "\"lines\": 4, \"extra\": 1\n"},
      {"\"version\": 1,", ""},
      {"\"line\": 3", "\"line\": 3.5"},
  };
  for (const auto& [from, to] : breaks) {
    std::string bad = good;
    const std::size_t at = bad.find(from);
    // The text to be replaced must occur in the room's report. If the layout or the JSON's spacing
    // changes, this stops the test rather than letting it check an undamaged report.
    ASSERT_NE(at, std::string::npos) << from;
    bad.replace(at, from.size(), to);
    std::string error;
    const auto document = skev::testing::parse_json(bad, error);
    // The damaged text must still parse, so that the problem found next comes from the schema and
    // not from the syntax.
    ASSERT_TRUE(document.has_value()) << error;
    EXPECT_FALSE(skev::testing::schema_errors(*document, schema).empty()) << to;
  }
  std::string error;
  // Here the syntax itself is wrong: a trailing comma, text after the document, a raw control
  // byte, a byte that is not UTF-8, a key given twice, and a number with a leading zero.
  for (const char* broken :
       {"{\"a\": 1,}", "{\"a\": 1} x", "[\"\x01\"]", "[\"\xe9\"]", "{\"a\": 1, \"a\": 2}", "[01]"})
    EXPECT_FALSE(skev::testing::parse_json(broken, error).has_value()) << broken;
}

// The tests above call run_report in this process; here the built program is run. The statuses are
// written as plain numbers, so a changed value behind the named constants would show up here.
TEST(ReportBinary, StreamsAndStatuses) {
  const char* binary = SKEV_REPORT_BINARY;
  ScratchDir dir;
  lay_out_room();
  const auto ok = run_binary(binary, {"room.pov", "out.inc"});
  EXPECT_EQ(ok.status, 0);
  EXPECT_NE(ok.console.find("\nSummary\n"), std::string::npos);
  EXPECT_EQ(ok.console.find('\r'), std::string::npos);
  // Not a terminal: no colour.
  EXPECT_EQ(ok.console.find('\x1b'), std::string::npos);
  EXPECT_EQ(run_binary(binary, {"--fail-on-warning", "room.pov", "out.inc"}).status, 3);
  // Errors go to standard error: standard output stays empty.
  const auto missing = run_binary(binary, {"gone.pov", "out.inc"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.console.empty()) << missing.console;
  const auto usage = run_binary(binary, {"room.pov"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_TRUE(usage.console.empty()) << usage.console;
  for (const char* option : {"-h", "--help"}) {
    // Help needs no file words at all.
    const auto help = run_binary(binary, {option});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.console.rfind("SKEV-REPORT(1)", 0), 0u);
  }
  EXPECT_EQ(run_binary(binary, {"--version"}).console,
            std::string("skev-report ") + SKEV_VERSION + "\n");
}

}  // namespace
}  // namespace skev::report
