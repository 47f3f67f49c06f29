// Whole runs of skev.exe under Wine for what only Windows has: drive letters,
// one file under two spellings, device names, and a file that another program
// holds. They run when the binary under test (SKEV_TEST_BINARY) is a .exe and
// SKEV_TEST_LAUNCHER starts it; the held-file cases also need SKEV_TEST_HOLDER,
// the hold_file.exe built from hold_file.cc beside this file.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace skev::testing {
namespace {

const std::string kFileError = "File error\r\n";
const std::string kColors =
    crlf({"#declare Red = rgb <1,0,0>;", "", "#declare Blue = rgb <0,0,1>;", ""});
// The scenes below reach Red but never Blue, so a successful run is expected to write this block
// alone and drop Blue, although both come from kColors.
const std::string kRedBlock = crlf({"#declare Red = rgb <1,0,0>;", ""});
// Put in skeved.inc before a run, so that a run that stops early can be seen to leave it untouched
// and one that writes can be seen to replace it.
const std::string kOld = crlf({"#declare Old = 1", "// from an earlier run"});

std::string report(const std::string& number, const std::string& location) {
  return "\r\nError " + number + " occurred in line 0 of module SKEV     at address " + location +
         "\r\n";
}

// `pattern` with each '?' standing for one upper-case hex digit.
bool matches(const std::string& pattern, const std::string& actual) {
  // Equal lengths keep actual[i] in range below and also reject any extra console text before or
  // after the report.
  if (pattern.size() != actual.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '?' ? !std::isxdigit(static_cast<unsigned char>(actual[i])) ||
                                std::islower(static_cast<unsigned char>(actual[i]))
                          : pattern[i] != actual[i]) {
      return false;
    }
  }
  return true;
}

bool testing_windows_binary() {
  const std::string binary = skev_binary();
  const char* launcher = std::getenv("SKEV_TEST_LAUNCHER");
  return binary.ends_with(".exe") && launcher != nullptr && *launcher != '\0';
}

// A macro, because GTEST_SKIP returns from the function it stands in: inside a helper function it
// would leave only the helper, and the test would run on.
#define SKIP_UNLESS_WINDOWS_BINARY()                                            \
  if (!testing_windows_binary())                                                \
  GTEST_SKIP() << "runs only against skev.exe: set SKEV_TEST_BINARY to it and " \
                  "SKEV_TEST_LAUNCHER to a program that starts it (see .ci/steps/50-windows.sh)"

// Wine's Z: drive is the Unix root.
std::string on_drive_z(const std::string& unix_path) {
  // Expects an absolute path: "/tmp/x" gives "Z:\tmp\x", while "a/b" would give "Z:a\b", which
  // Windows reads relative to the current directory of Z:.
  std::string path = "Z:" + unix_path;
  for (char& byte : path) {
    if (byte == '/') byte = '\\';
  }
  return path;
}

// A drive letter that Wine does not map: its drives are the entries of dosdevices.
char missing_drive() {
  const char* prefix = std::getenv("WINEPREFIX");
  const char* home = std::getenv("HOME");
  const std::filesystem::path devices =
      (prefix != nullptr && *prefix != '\0') ? std::filesystem::path(prefix) / "dosdevices"
      : home != nullptr                      ? std::filesystem::path(home) / ".wine" / "dosdevices"
                                             : std::filesystem::path("/nonexistent");
  // Stops at 'y' because Z: is the Unix root. The error_code overload does not throw; a path that
  // cannot be examined counts as missing.
  for (char letter = 'q'; letter <= 'y'; ++letter) {
    std::error_code ignored;
    if (!std::filesystem::exists(devices / (std::string(1, letter) + ":"), ignored)) {
      // Upper case in ASCII: 'q' is 113, and 113 - 32 is 81, 'Q'.
      return static_cast<char>(letter - 32);
    }
  }
  return 'Q';
}

// The names in the current directory that spell `name` in any letter case.
std::vector<std::string> spellings_of(const std::string& name) {
  // Listing the directory shows the names as stored, and shows two entries if a run made a second
  // file beside the first; opening one spelling would reveal neither.
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string entry_name = entry.path().filename().string();
    if (entry_name.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size(); ++i)
      same = same && std::tolower(static_cast<unsigned char>(entry_name[i])) ==
                         std::tolower(static_cast<unsigned char>(name[i]));
    if (same) found.push_back(entry_name);
  }
  return found;
}

TEST(WindowsEndToEnd, DriveLetters) {
  SKIP_UNLESS_WINDOWS_BINARY();
  {
    SCOPED_TRACE("a scene named from its drive, includes by drive path and drive-relative");
    ScratchDir scratch;
    write_bytes("colors.inc", kColors);
    std::filesystem::create_directories("scenes/lib");
    write_bytes("scenes/lib/shapes.inc", crlf({"#declare Ball = sphere { 0, 1 pigment { Red } }"}));
    // The first include mixes '\' and '/' and differs in case from the disk; the second has no
    // separator after "z:", so it resolves from the current directory, not from the scene's.
    write_bytes("scenes/room.pov",
                crlf({"#include \"" + on_drive_z(scratch.path()) + "/COLORS.INC\"",
                      "#include \"z:scenes\\lib\\shapes.inc\"", "object { Ball }"}));
    const BinaryRun run = run_binary({on_drive_z(scratch.path() + "/scenes/room.pov"), "room.inc"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, "");
    // The scene names only Ball; Red is expected because Ball's own text uses it, and it comes
    // first because its include does.
    EXPECT_EQ(read_bytes("skeved.inc"),
              kRedBlock + crlf({"#declare Ball = sphere { 0, 1 pigment { Red } }"}));
    EXPECT_FALSE(read_bytes("scenes/skeved.inc").has_value());
  }
  const std::string drive(1, missing_drive());
  {
    SCOPED_TRACE("the scene on a drive that does not exist");
    ScratchDir scratch;
    // Both files exist in the current directory, so a run that ignored the drive letter would
    // succeed and be caught.
    write_bytes("scene.pov", crlf({"#include \"colors.inc\"", "color Red"}));
    write_bytes("colors.inc", kColors);
    const BinaryRun run = run_binary({drive + ":\\scene.pov", "out.inc"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console, kFileError);
    EXPECT_FALSE(read_bytes("skeved.inc").has_value());
  }
  {
    SCOPED_TRACE("an include on a drive that does not exist");
    ScratchDir scratch;
    write_bytes("scene.pov",
                crlf({"#include \"colors.inc\"", "#include \"" + drive + ":x.inc\"", "color Red"}));
    write_bytes("colors.inc", kColors);
    write_bytes("skeved.inc", kOld);
    const BinaryRun run = run_binary({"scene.pov", "out.inc"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console, kFileError);
    // The first include is good, so this also checks that nothing is written before the later one
    // fails.
    EXPECT_EQ(read_bytes("skeved.inc"), kOld);
  }
}

TEST(WindowsEndToEnd, OneFileUnderTwoSpellings) {
  SKIP_UNLESS_WINDOWS_BINARY();
  {
    SCOPED_TRACE("SKEVED.INC named as an include is the skeved.inc being written");
    ScratchDir scratch;
    write_bytes("first.inc", crlf({"#declare FromFirst = 1"}));
    write_bytes("scene.pov",
                crlf({"#include \"first.inc\"", "#include \"SKEVED.INC\"", "uses FromFirst Old"}));
    write_bytes("skeved.inc", kOld);
    const BinaryRun run = run_binary({"scene.pov", "out.inc"});
    EXPECT_EQ(run.status, 255);
    EXPECT_PRED2(matches, report("55", "0006:????"), run.console);
    // The first include's block has already replaced kOld when the second include stops the run.
    EXPECT_EQ(read_bytes("skeved.inc"), crlf({"#declare FromFirst = 1"}));
  }
  {
    SCOPED_TRACE("an old SKEVED.INC is overwritten and keeps its spelling");
    ScratchDir scratch;
    write_bytes("colors.inc", kColors);
    write_bytes("Scene.Pov", crlf({"#include \"Colors.Inc\"", "color Red"}));
    write_bytes("SKEVED.INC", kOld);
    const BinaryRun run = run_binary({"scene.pov", "out.inc"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, "");
    EXPECT_EQ(spellings_of("skeved.inc"), std::vector<std::string>{"SKEVED.INC"});
    EXPECT_EQ(read_bytes("SKEVED.INC"), kRedBlock);
  }
}

TEST(WindowsEndToEnd, DeviceNamesAreNotFiles) {
  SKIP_UNLESS_WINDOWS_BINARY();
  // Reading a device would wait on it or take what it gives as a file.
  for (const std::string device : {"con", "CON.POV", "nul", "aux.inc", "com1"}) {
    SCOPED_TRACE("an include named " + device);
    ScratchDir scratch;
    write_bytes("colors.inc", kColors);
    write_bytes("scene.pov",
                crlf({"#include \"colors.inc\"", "#include \"" + device + "\"", "color Red"}));
    const BinaryRun run = run_binary({"scene.pov", "out.inc"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console, kFileError);
    EXPECT_FALSE(read_bytes("skeved.inc").has_value());
  }
}

// Another Windows program holding a file open with no sharing, for as long as
// the object lives.
class HeldFile {
 public:
  // Returns only after the holder has reported or its output has ended, so a run started
  // afterwards cannot get to the file first.
  explicit HeldFile(const std::string& name) {
    int to_holder[2];
    int from_holder[2];
    // Without O_CLOEXEC the holder would inherit the write end of its own input and never see it
    // end. The dup2 copies in the child do not carry the flag, so they survive the exec.
    if (::pipe2(to_holder, O_CLOEXEC) != 0 || ::pipe2(from_holder, O_CLOEXEC) != 0) return;
    // The caller must have checked that both variables are set, since a std::string cannot be
    // built from null.
    const std::string launcher = std::getenv("SKEV_TEST_LAUNCHER");
    const std::string holder = std::getenv("SKEV_TEST_HOLDER");
    child_ = ::fork();
    if (child_ == 0) {
      ::dup2(to_holder[0], STDIN_FILENO);
      ::dup2(from_holder[1], STDOUT_FILENO);
      ::execl(launcher.c_str(), launcher.c_str(), holder.c_str(), name.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(to_holder[0]);
    ::close(from_holder[1]);
    input_ = to_holder[1];
    output_ = from_holder[0];
    std::string said;
    char byte;
    // With the child's ends closed here, a holder that exits without a word, or a failed fork,
    // ends this loop with end of file, and held_ stays false.
    while (said.find('\n') == std::string::npos && ::read(output_, &byte, 1) == 1)
      said += byte;
    held_ = said == "held\r\n";
  }
  ~HeldFile() {
    // Closing the input is what tells the holder to let go, so it must precede waitpid; the other
    // order would wait for the holder's own one-minute limit.
    if (input_ >= 0) ::close(input_);
    if (output_ >= 0) ::close(output_);
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
  }
  // A copy would close the same descriptors and wait for the same child a second time.
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  bool held() const { return held_; }

 private:
  pid_t child_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool held_ = false;
};

TEST(WindowsEndToEnd, FileHeldByAnotherProgram) {
  SKIP_UNLESS_WINDOWS_BINARY();
  const char* holder = std::getenv("SKEV_TEST_HOLDER");
  if (holder == nullptr || *holder == '\0') {
    GTEST_SKIP() << "set SKEV_TEST_HOLDER to hold_file.exe to hold a file from another program";
  }
  const std::string scene = crlf({"#include \"colors.inc\"", "color Red"});
  {
    SCOPED_TRACE("skeved.inc held when the first write opens it");
    ScratchDir scratch;
    write_bytes("scene.pov", scene);
    write_bytes("colors.inc", kColors);
    write_bytes("skeved.inc", kOld);
    // The file must already exist, as the holder only opens existing ones. Declared after scratch,
    // this object is destroyed first, so the file is released before the directory's turn comes.
    HeldFile held("skeved.inc");
    // Without the hold the expectations below mean nothing, so the test ends here.
    ASSERT_TRUE(held.held());
    const BinaryRun run = run_binary({"scene.pov", "out.inc"});
    EXPECT_EQ(run.status, 255);
    EXPECT_PRED2(matches, report("70", "0006:????"), run.console);
    EXPECT_EQ(read_bytes("skeved.inc"), kOld);
  }
  {
    SCOPED_TRACE("an include held when the catalogue opens it");
    ScratchDir scratch;
    write_bytes("scene.pov", scene);
    write_bytes("colors.inc", kColors);
    write_bytes("skeved.inc", kOld);
    HeldFile held("colors.inc");
    ASSERT_TRUE(held.held());
    const BinaryRun run = run_binary({"scene.pov", "out.inc"});
    // A held include ends like one on a missing drive, before any output, unlike the held
    // skeved.inc above, which fails at the write.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console, kFileError);
    EXPECT_EQ(read_bytes("skeved.inc"), kOld);
  }
}

}  // namespace
}  // namespace skev::testing
