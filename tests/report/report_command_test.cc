// The skev-report command: skev's two words read by skev's rules, usage and
// help, errors that name the file, the report's sections and the graph, and
// the real binary's streams and exit statuses.
#include "report/report_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace skev::report {
namespace {

using skev::testing::crlf;
using skev::testing::read_bytes;
using skev::testing::run_binary;
using skev::testing::ScratchDir;
using skev::testing::write_bytes;

void lay_out_room() {
  write_bytes("room.pov", crlf({"#include \"colors.inc\"", "#include \"room.inc\"",
                                "sphere { 0, 1 pigment { color Gold } }", "color Blue]"}));
  write_bytes("colors.inc", crlf({"#declare Yellow = rgb <1,1,0>;", "",
                                  "#declare Gold = color Yellow ", "", "#declare Blue = rgb z;"}));
  write_bytes("room.inc", crlf({"#declare Wall = 1;"}));
}

TEST(ReportCommand, CommandLinesSkevWouldRefuseGiveTheUsage) {
  ScratchDir dir;
  lay_out_room();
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
      {std::string(40000, 'x') + ".pov", "room.inc"},
  };
  for (const auto& arguments : refused) {
    const CommandResult result = run_report(arguments);
    EXPECT_EQ(result.status, kReportUsage) << arguments.size();
    EXPECT_TRUE(result.out.empty());
    EXPECT_NE(result.err.find("Usage: skev-report"), std::string::npos) << result.err;
  }
}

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
    const CommandResult result = run_report(arguments);
    EXPECT_EQ(result.status, kReportSuccess) << result.err;
    EXPECT_NE(result.out.find("skev-report for ROOM.POV with the include argument OUT.INC"),
              std::string::npos);
  }
  // The include argument leaves out every include whose name occurs in it.
  const CommandResult left_out = run_report({"room.pov", "myroom.inc"});
  ASSERT_EQ(left_out.status, kReportSuccess) << left_out.err;
  EXPECT_NE(left_out.out.find("left out by the include argument:\n     ROOM.INC"),
            std::string::npos)
      << left_out.out;
}

TEST(ReportCommand, HelpIsAManualPageOnStandardOutput) {
  const CommandResult result = run_report({"--help"});
  EXPECT_EQ(result.status, kReportSuccess);
  EXPECT_TRUE(result.err.empty());
  for (const char* section :
       {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "OUTPUT", "EXIT STATUS", "EXAMPLES"})
    EXPECT_NE(result.out.find(std::string("\n") + section + "\n"), std::string::npos) << section;
}

TEST(ReportCommand, ReportShowsEverySection) {
  ScratchDir dir;
  lay_out_room();
  const CommandResult result = run_report({"room.pov", "out.inc"});
  ASSERT_EQ(result.status, kReportSuccess) << result.err;
  const std::string& out = result.out;
  for (const char* expected : {
           "\nIncludes\n  1  COLORS.INC  from ROOM.POV:1\n  2  ROOM.INC    from ROOM.POV:2\n",
           "  COLORS.INC:1  Yellow  kept     used at COLORS.INC:3 (in the block of Gold)\n",
           "  COLORS.INC:3  Gold    kept     used at ROOM.POV:3\n",
           "  COLORS.INC:5  Blue    dropped\n",
           "  ROOM.INC:1    Wall    dropped\n",
           "  ROOM.POV:4: warning [dropped-name] Blue: 'Blue' is dropped: skev reads 'Blue]' here",
           "      4 | color Blue]\n",
           "  includes       2 listed, 0 left out by the include argument\n",
           "  declarations   4: 2 kept, 2 dropped\n",
           "  lines kept     4 of 6 (66.7%)\n",
       })
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n---\n" << out;
  EXPECT_EQ(out.find('\r'), std::string::npos);
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_FALSE(read_bytes("skeved.inc").has_value());
}

TEST(ReportCommand, DotGraphLeadsFromTheSceneToEachKeptDeclaration) {
  ScratchDir dir;
  lay_out_room();
  const CommandResult result = run_report({"--dot", "room.pov", "out.inc"});
  ASSERT_EQ(result.status, kReportSuccess) << result.err;
  EXPECT_EQ(result.out.rfind("digraph skeved {\n", 0), 0u) << result.out;
  EXPECT_NE(result.out.find("d1 [label=\"Gold\\nCOLORS.INC:3\"];"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("scene -> d1 [label=\"ROOM.POV:3\"];"), std::string::npos);
  EXPECT_NE(result.out.find("d1 -> d0 [label=\"COLORS.INC:3\"];"), std::string::npos);
  EXPECT_EQ(result.out.find("Blue"), std::string::npos);
  EXPECT_EQ(result.out.substr(result.out.size() - 2), "}\n");
}

TEST(ReportCommand, FilesThatCannotBeReadAreNamed) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string message;
  };
  std::vector<std::string> seventeen;
  for (int i = 1; i <= 17; ++i)
    seventeen.push_back("#include \"i" + std::to_string(i) + ".inc\"");
  std::vector<std::string> declarations;
  for (int i = 0; i < 1001; ++i)
    declarations.push_back("#declare N" + std::to_string(i) + " = 1;");
  const std::vector<Case> cases = {
      {"no scene", {}, "skev-report: ROOM.POV: cannot open ("},
      {"no include",
       {{"room.pov", crlf({"#include \"gone.inc\""})}},
       "skev-report: GONE.INC: cannot open ("},
      {"a directory for a scene", {{"room.pov/", ""}}, "skev-report: ROOM.POV: cannot open ("},
      {"a seventeenth include",
       {{"room.pov", crlf(seventeen)}},
       "skev-report: ROOM.POV:17: a 17th include; skev's include list holds 16; skev stops with "
       "error 9\n"},
      {"a thousand and first declaration",
       {{"room.pov", crlf({"#include \"big.inc\""})}, {"big.inc", crlf(declarations)}},
       "skev-report: BIG.INC:1001: a 1001st declaration; skev's catalogue holds 1000; skev "
       "stops with error 9\n"},
      {"a line too long",
       {{"room.pov", crlf({"#include \"long.inc\""})},
        {"long.inc", crlf({std::string(40000, 'x')})}},
       "skev-report: LONG.INC:1: cannot read: a line of 32,767 bytes or more"},
      {"the file skev writes, named as an include",
       {{"room.pov", crlf({"#include \"Skeved.Inc\""})}, {"skeved.inc", crlf({"#declare A = 1"})}},
       "skev-report: SKEVED.INC: the scene includes the file that skev writes; skev empties it "
       "and stops with error 55\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    for (const auto& [name, bytes] : c.files) {
      if (name.back() == '/') {
        std::filesystem::create_directory(name.substr(0, name.size() - 1));
      } else {
        write_bytes(name, bytes);
      }
    }
    const CommandResult result = run_report({"room.pov", "out.inc"});
    EXPECT_EQ(result.status, kReportFileError);
    EXPECT_TRUE(result.out.empty());
    EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << result.err;
    // Nothing written: every file as it was laid out, and no other.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator("."))
      files += entry.is_regular_file() ? 1 : 0;
    std::size_t laid_out = 0;
    for (const auto& [name, bytes] : c.files) {
      if (name.back() == '/') continue;
      ++laid_out;
      EXPECT_EQ(read_bytes(name), bytes) << name;
    }
    EXPECT_EQ(files, laid_out);
  }
}

TEST(ReportBinary, StreamsAndStatuses) {
  const char* binary = SKEV_REPORT_BINARY;
  ScratchDir dir;
  lay_out_room();
  const auto ok = run_binary(binary, {"room.pov", "out.inc"});
  EXPECT_EQ(ok.status, 0);
  EXPECT_NE(ok.console.find("\nSummary\n"), std::string::npos);
  EXPECT_EQ(ok.console.find('\r'), std::string::npos);
  // Errors go to standard error: standard output stays empty.
  const auto missing = run_binary(binary, {"gone.pov", "out.inc"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.console.empty()) << missing.console;
  const auto usage = run_binary(binary, {"room.pov"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_TRUE(usage.console.empty()) << usage.console;
  const auto help = run_binary(binary, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.console.rfind("SKEV-REPORT(1)", 0), 0u);
}

}  // namespace
}  // namespace skev::report
