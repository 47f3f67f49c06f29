/*
 * Checks what the user sees at each way a run can end, and with which status: 0 for a normal end,
 * 1 for a trapped file error, 2 for the usage screen and 255 for a reported failure. Apart from
 * the report line, which is built directly, each case is a whole run on a test host that records
 * screen clears and key waits as <clear> and <key> in the console text. Whether stdin and stdout
 * are consoles is set per case, since it decides on the clear and the prompt.
 */
#include "run/run_ends.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace skev {
namespace {

using testing::crlf;
using testing::read_bytes;
using testing::run_in_process;
using testing::ScratchDir;
using testing::TestHost;
using testing::write_bytes;

TEST(ReportLine, ShowsNumberModuleAndLocation) {
  const struct {
    int error_number;
    int step;
    std::uint64_t line;
    std::string expected;
  } cases[] = {
      {53, 6, 0, "Error 53 occurred in line 0 of module SKEV     at address 0006:0000"},
      {5, 3, 12, "Error 05 occurred in line 0 of module SKEV     at address 0003:000C"},
      {9, 4, 0xABCD, "Error 09 occurred in line 0 of module SKEV     at address 0004:ABCD"},
      {61, 8, 1000000, "Error 61 occurred in line 0 of module SKEV     at address 0008:FFFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(report_line(c.error_number, c.step, c.line), c.expected);
  }
}

// A failing run (a line too long for a text in the scene, at line 2) seen
// through each combination of consoles.
TEST(FailureReport, PromptsForAKeyOnlyWhenBothEndsAreTheConsole) {
  const std::string report =
      "\r\nError 05 occurred in line 0 of module SKEV     at address 0003:0002\r\n";
  const struct {
    bool stdin_console;
    bool stdout_console;
    std::string console;
  } cases[] = {
      {false, false, report},
      {true, false, report},
      {false, true, "<clear>" + report},
      {true, true, "<clear>" + report + "\r\nHit any key to return to system<key>\r\n"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    // 32,767 bytes is one more than the longest line allowed. The short line before it makes the
    // address end in 0002.
    write_bytes("scene.pov", crlf({"// fine", std::string(32767, 'x')}));
    const auto run = run_in_process({"scene.pov", "x.inc"}, [&](TestHost& host) {
      host.stdin_console = c.stdin_console;
      host.stdout_console = c.stdout_console;
    });
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.console, c.console)
        << "stdin console " << c.stdin_console << ", stdout console " << c.stdout_console;
  }
}

// The scene is opened before skeved.inc is opened for writing, so a missing scene must leave the
// old output as it was.
TEST(FileErrorTrap, ShowsFileErrorOnTheClearedScreenAndLeavesTheOutputAlone) {
  ScratchDir dir;
  write_bytes("skeved.inc", "old\r\n");
  const auto run =
      run_in_process({"missing.pov", "x.inc"}, [](TestHost& host) { host.stdout_console = true; });
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.console, "<clear>File error\r\n");
  EXPECT_EQ(read_bytes("skeved.inc"), "old\r\n");
}

TEST(NormalEnd, ClearsTheScreenOnlyForAConsoleAndShowsNothingElse) {
  for (const bool console : {false, true}) {
    ScratchDir dir;
    write_bytes("scene.pov", crlf({"#include \"a.inc\"", "object { A }"}));
    write_bytes("a.inc", crlf({"#declare A = sphere { 0, 1 }", "", "#declare B = 2"}));
    const auto run = run_in_process({"scene.pov", "x.inc"},
                                    [&](TestHost& host) { host.stdout_console = console; });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, console ? "<clear>" : "");
    // The empty line after A belongs to its block and is kept with it; B is used nowhere and goes.
    EXPECT_EQ(read_bytes("skeved.inc"), crlf({"#declare A = sphere { 0, 1 }", ""}));
  }
}

TEST(UsageScreen, IsNeverPrecededByAClear) {
  const auto run =
      run_in_process({"scene.pov"}, [](TestHost& host) { host.stdout_console = true; });
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.console, "\r\nSKEV:\r\n\r\nUsage: SKEV infile.POV outfile.INC\r\n\r\n");
}

}  // namespace
}  // namespace skev
