// Whole runs in this process, with failures injected at the host seam at the
// exact step where a disk or a file system would fail.
#include "run/run_program.h"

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

// Takes the number as text, already padded to two digits, and the location as step and line in
// hex, so that the expected report does not come from the code under test.
std::string report(const std::string& number, const std::string& location) {
  return "\r\nError " + number + " occurred in line 0 of module SKEV     at address " + location +
         "\r\n";
}

// A scene using one declaration of each of two includes.
void lay_out_two_includes() {
  // On the scene's last line A ends at a blank and B at the line end, and both count as used. Z is
  // named nowhere, so a.inc's second line must be missing from the output.
  write_bytes("scene.pov", crlf({"#include \"a.inc\"", "#include \"b.inc\"", "A B"}));
  write_bytes("a.inc", crlf({"#declare A = 1", "#declare Z = 0"}));
  write_bytes("b.inc", crlf({"#declare B = 2"}));
}

const std::string kBothBlocks = crlf({"#declare A = 1", "#declare B = 2"});

TEST(RunProgram, OpensTheFilesInTheOrderOfItsPasses) {
  ScratchDir dir;
  lay_out_two_includes();
  const auto run = run_in_process({"scene.pov", "x.inc"});
  EXPECT_EQ(run.status, 0);
  // The include list, the catalogue, the marking, the first write, then the
  // closure loop: a reread that finds growth and a rewrite, and the reread
  // that finds none.
  EXPECT_EQ(run.opened, (std::vector<std::string>{
                            "read scene.pov", "read a.inc", "read b.inc", "read scene.pov",
                            "write skeved.inc", "read a.inc", "read b.inc", "read skeved.inc",
                            "write skeved.inc", "read a.inc", "read b.inc", "read skeved.inc"}));
}

// The open numbers count in the order that the test above asserts.
TEST(RunProgram, EndsAsEachFailingOpenRequires) {
  // Up to open 4 a refusal is trapped: "File error", status 1. From open 5 on it is reported with
  // its step, 6 for the first write, 7 for the reread, 8 for the rewrite. The old output lives
  // until open 5 succeeds. Refusing b.inc at 7 or at 11 leaves A's block alone, because each write
  // starts from an emptied file.
  const struct {
    const char* what;
    int open_number;
    int error_number;
    int status;
    std::string console;
    std::optional<std::string> output;
  } cases[] = {
      {"scene", 1, 53, 1, "File error\r\n", "old\r\n"},
      {"include in the catalogue pass", 3, 75, 1, "File error\r\n", "old\r\n"},
      {"scene again", 4, 70, 1, "File error\r\n", "old\r\n"},
      {"skeved.inc for writing", 5, 75, 255, report("75", "0006:0000"), "old\r\n"},
      {"second include in the first write", 7, 53, 255, report("53", "0006:0000"),
       crlf({"#declare A = 1"})},
      {"skeved.inc for reading", 8, 53, 255, report("53", "0007:0000"), kBothBlocks},
      {"include in the rewrite", 11, 67, 255, report("67", "0008:0000"), crlf({"#declare A = 1"})},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    lay_out_two_includes();
    write_bytes("skeved.inc", "old\r\n");
    const auto run = run_in_process({"scene.pov", "x.inc"}, [&](TestHost& host) {
      // A number returned here makes the operation fail with that error, and nullopt lets it go
      // ahead. The count runs separately for each kind of operation.
      host.fault = [&](const std::string& operation, int count) -> std::optional<int> {
        if (operation == "open" && count == c.open_number) return c.error_number;
        return std::nullopt;
      };
    });
    EXPECT_EQ(run.status, c.status) << c.what;
    // The refused open is recorded too, so the size equals its number; one more entry would mean
    // that the run carried on.
    EXPECT_EQ(run.opened.size(), static_cast<std::size_t>(c.open_number))
        << c.what << ": the run went on past the refused open";
    EXPECT_EQ(run.console, c.console) << c.what;
    EXPECT_EQ(read_bytes("skeved.inc"), c.output) << c.what;
  }
}

TEST(RunProgram, ADiskThatFillsKeepsWhatItTook) {
  ScratchDir dir;
  lay_out_two_includes();
  const auto run = run_in_process({"scene.pov", "x.inc"}, [](TestHost& host) {
    host.fault = [](const std::string& operation, int) -> std::optional<int> {
      if (operation == "write") return 61;
      return std::nullopt;
    };
  });
  EXPECT_EQ(run.status, 255);
  // These 20 characters end just before "in line", so the test holds the error number but leaves
  // the step and line open.
  EXPECT_EQ(run.console.substr(0, 20), "\r\nError 61 occurred ");
  // An empty string, unlike a missing value, says that the file exists: opening it worked, and no
  // byte was taken.
  EXPECT_EQ(read_bytes("skeved.inc"), "");
}

TEST(RunProgram, AFailingReadOfAnIncludeIsReportedNotTrapped) {
  ScratchDir dir;
  lay_out_two_includes();
  const auto run = run_in_process({"scene.pov", "x.inc"}, [](TestHost& host) {
    // Reads: scene (1, then its end 2), a.inc (3) ...
    host.fault = [](const std::string& operation, int count) -> std::optional<int> {
      if (operation == "read" && count == 3) return 57;
      return std::nullopt;
    };
  });
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.console, report("57", "0004:0000"));
  EXPECT_FALSE(read_bytes("skeved.inc").has_value());
}

TEST(RunProgram, ALineTooLongInAnIncludeIsReportedWithItsLineNumber) {
  ScratchDir dir;
  write_bytes("scene.pov", crlf({"#include \"a.inc\"", "#include \"b.inc\"", "A"}));
  write_bytes("a.inc", crlf({"#declare A = 1"}));
  // The line count starts again with each file. The long line is the second of b.inc, so the
  // address ends in 0002; a count running on from a.inc would give 0003.
  write_bytes("b.inc", crlf({"#declare B = 2", std::string(40000, 'v')}));
  const auto run = run_in_process({"scene.pov", "x.inc"});
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.console, report("05", "0004:0002"));
  EXPECT_FALSE(read_bytes("skeved.inc").has_value());
}

}  // namespace
}  // namespace skev
