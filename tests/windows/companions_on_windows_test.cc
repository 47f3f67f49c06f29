// The companions built for Windows against the native ones. Each case lays
// out files in a scratch directory, runs the native program there and the
// .exe in a second one through SKEV_TEST_LAUNCHER (Wine), with the same
// arguments, and expects the same exit status, standard output, standard
// error and files written. "{dir}" in a case's files and arguments stands
// for its scratch directory as that system spells it (/tmp/x, Z:\tmp\x), and
// the .exe's text ends its lines with CR LF, as Windows text does; otherwise
// the bytes must match. Names are where the two hosts differ most, so the
// cases lean on them: letter case that differs from the disk's, '\' and '/',
// a subdirectory, a drive letter. They run when SKEV_TEST_REPORT_EXE (and
// SKEV_TEST_BUNDLE_EXE) name the .exe files; .ci/steps/50-windows.sh does so.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"

namespace skev::testing {
namespace {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;  // path in the scratch directory -> bytes

struct Case {
  const char* what;
  Files files;
  std::vector<std::string> args;
  Files windows_files = {};  // where Windows lays out other files (names in another case)
};

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  Files written;  // the files in the scratch directory that the run made or changed
};

std::string read_whole(const std::string& path) {
  return read_bytes(path).value_or("");
}

// Runs `command` in the current directory, standard input from /dev/null.
Outcome run_command(const std::vector<std::string>& command, const std::string& capture) {
  const std::string out_path = capture + ".out", err_path = capture + ".err";
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::dup2(::open("/dev/null", O_RDONLY), STDIN_FILENO);
    ::dup2(::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
    ::dup2(::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& word : command)
      argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    ::alarm(120);  // a hung run fails its case instead of stalling the suite
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  Outcome outcome;
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.out = read_whole(out_path);
  outcome.err = read_whole(err_path);
  return outcome;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char byte) { return static_cast<char>(std::toupper(byte)); });
  return text;
}

// Wine's Z: drive is the Unix root.
std::string windows_spelling(const std::string& unix_path) {
  return "Z:" + replace_all(unix_path, "/", "\\");
}

// The directory as the program may print it, in either letter case (skev's
// names are upper-cased), made one token, and the separators made one.
std::string normalized(std::string text, const std::string& spelt_dir) {
  text = replace_all(text, spelt_dir, "{dir}");
  text = replace_all(text, upper(spelt_dir), "{DIR}");
  return replace_all(text, "\\", "/");
}

// Lays out the case in a fresh scratch directory, runs `command` on it and
// reads back what it wrote. `windows` spells {dir} the Windows way.
Outcome run_case(const Case& c, std::vector<std::string> command, bool windows) {
  ScratchDir dir;
  const std::string spelt = windows ? windows_spelling(dir.path()) : dir.path();
  Files laid_out;
  for (const auto& [path, bytes] :
       windows && !c.windows_files.empty() ? c.windows_files : c.files) {
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) fs::create_directories(parent);
    laid_out[path] = replace_all(bytes, "{dir}", spelt);
    write_bytes(path, laid_out[path]);
  }
  for (const std::string& arg : c.args)
    command.push_back(replace_all(arg, "{dir}", spelt));
  // The captures live outside the directory, so that they are not among its files.
  Outcome outcome = run_command(command, dir.path() + ".capture");
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = fs::relative(entry.path(), dir.path()).generic_string();
    const std::string bytes = read_whole(entry.path());
    const auto before = laid_out.find(relative);
    if (before == laid_out.end() || before->second != bytes) {
      outcome.written[relative] = normalized(bytes, spelt);
    }
  }
  fs::remove(dir.path() + ".capture.out");
  fs::remove(dir.path() + ".capture.err");
  outcome.out = normalized(outcome.out, spelt);
  outcome.err = normalized(outcome.err, spelt);
  return outcome;
}

std::string with_crlf(const std::string& text) {
  return replace_all(replace_all(text, "\r\n", "\n"), "\n", "\r\n");
}

// How the program's standard output is written on Windows.
enum class Output { kText, kBytes };

void expect_same_on_windows(const char* native, const char* exe_variable, Output output,
                            const std::vector<Case>& cases) {
  const char* exe = std::getenv(exe_variable);
  const char* launcher = std::getenv("SKEV_TEST_LAUNCHER");
  if (exe == nullptr || *exe == '\0' || launcher == nullptr || *launcher == '\0') {
    GTEST_SKIP() << "set " << exe_variable << " to the .exe and SKEV_TEST_LAUNCHER to a program "
                 << "that starts it (see .ci/steps/50-windows.sh)";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome expected = run_case(c, {native}, false);
    const Outcome actual = run_case(c, {launcher, exe}, true);
    EXPECT_EQ(actual.status, expected.status);
    // Text has CR LF line ends on Windows, LF here.
    EXPECT_EQ(actual.out, output == Output::kText ? with_crlf(expected.out) : expected.out);
    EXPECT_EQ(actual.err, with_crlf(expected.err));
    EXPECT_EQ(actual.written, expected.written);
  }
}

// The report's example with its files' names in other letter cases.
const std::string kPalette = crlf(
    {"#declare Warm_White = rgb <1,0.95,0.9>;", "", "#declare Sky_Blue = rgb <0.5,0.7,1>;", ""});
const std::string kMaterials = crlf({"#declare Oak = texture { pigment { Warm_White } }", "",
                                     "#declare Brick = texture { pigment { Sky_Blue } }", ""});
const std::string kScene = crlf(
    {"#include \"palette.inc\"", "#include \"materials.inc\"", "box { 0, 1 texture { Oak } }", ""});

TEST(ReportOnWindows, GivesTheNativeReport) {
#ifndef SKEV_REPORT_BINARY
  GTEST_SKIP() << "skev-report is not part of this build";
#else
  const std::vector<Case> cases = {
      {"the whole report",
       {{"palette.inc", kPalette}, {"materials.inc", kMaterials}, {"room.pov", kScene}},
       {"room.pov", "room.inc"}},
      {"the graph",
       {{"palette.inc", kPalette}, {"room.pov", kScene}},
       {"--dot", "room.pov", "x.inc"}},
      {"every line, in colour",
       {{"palette.inc", kPalette}, {"materials.inc", kMaterials}, {"room.pov", kScene}},
       {"--full", "--color=always", "room.pov", "x.inc"}},
      {"the JSON, and a warning made a failure",
       {{"palette.inc", kPalette},
        {"room.pov", crlf({"#include \"palette.inc\"", "sphere { 0, 1 pigment {Sky_Blue} }"})}},
       {"--json", "--fail-on-warning", "room.pov", "x.inc"}},
      {"names in another case than on disk, found through '\\' and '/'",
       {{"Sub/Palette.Inc", kPalette},
        {"Sub/lib/MATERIALS.INC", kMaterials},
        {"Room.POV", crlf({"#include \"SUB\\palette.inc\"", "#include \"sub/Lib\\materials.inc\"",
                           "box { 0, 1 texture { Oak } }"})}},
       {"room.pov", "x.inc"}},
      {"an include named by its full path, on Windows with a drive letter",
       {{"palette.inc", kPalette},
        {"scene.pov",
         crlf({"#include \"{dir}/palette.inc\"", "sphere { 0, 1 pigment { Sky_Blue } }"})}},
       {"scene.pov", "x.inc"}},
      {"a library directory given by its full path",
       {{"lib/colors.inc", crlf({"#declare Grey = rgb 0.5;"})},
        {"palette.inc", crlf({"#include \"colors.inc\"", "#declare Warm_White = Grey "})},
        {"room.pov", crlf({"#include \"palette.inc\"", "box { 0, 1 pigment { Warm_White } }"})}},
       {"--library", "{dir}/lib", "room.pov", "x.inc"}},
      {"a missing directory under one in another case: the path as on disk where it exists",
       {{"Sub/palette.inc", kPalette}, {"room.pov", crlf({"#include \"sub\\gone\\x.inc\""})}},
       {"room.pov", "x.inc"}},
      {"a scene that is not there", {{"palette.inc", kPalette}}, {"gone.pov", "x.inc"}},
      {"an include that is not there",
       {{"room.pov", crlf({"#include \"gone.inc\""})}},
       {"room.pov", "x.inc"}},
      {"words skev would refuse", {}, {"room.pov"}},
      {"an option it does not know", {}, {"--colour", "room.pov", "x.inc"}},
      {"the manual", {}, {"--help"}},
      {"the version", {}, {"--version"}},
  };
  expect_same_on_windows(SKEV_REPORT_BINARY, "SKEV_TEST_REPORT_EXE", Output::kText, cases);
#endif
}

// The bundle is the scene's bytes: its standard output is not text.
TEST(BundleOnWindows, GivesTheNativeBundle) {
#ifndef SKEV_BUNDLE_BINARY
  GTEST_SKIP() << "skev-bundle is not part of this build";
#else
  const Files room = {
      {"palette.inc", kPalette}, {"materials.inc", kMaterials}, {"room.pov", kScene}};
  Files room_with_output = room;
  room_with_output["out.pov"] = "an older bundle\r\n";
  const Files in_a_library = {
      {"lib/Colors.inc", crlf({"#declare Grey = rgb 0.5;", "#declare Unused = rgb 1;"})},
      {"room.pov", crlf({"#include \"Colors.inc\"", "box { 0, 1 pigment { Grey } }"})}};
  const std::vector<Case> cases = {
      {"the bundle on standard output", room, {"room.pov"}},
      {"the bundle written over an older one", room_with_output, {"-o", "out.pov", "room.pov"}},
      {"what was inlined and left out", room, {"--stats", "-o", "out.pov", "room.pov"}},
      {"a library directory given by its full path, on Windows with a drive letter",
       in_a_library,
       {"-L", "{dir}/lib", "room.pov"}},
      {"an include named by its full path",
       {{"palette.inc", kPalette},
        {"scene.pov",
         crlf({"#include \"{dir}/palette.inc\"", "sphere { 0, 1 pigment { Sky_Blue } }"})}},
       {"scene.pov"}},
      {"names in another case than on disk: only Windows finds them, as the disk's own",
       {{"Sub/Palette.inc", kPalette},
        {"Room.pov",
         crlf({"#include \"Sub/Palette.inc\"", "sphere { 0, 1 pigment { Sky_Blue } }"})}},
       {"Room.pov"},
       {{"Sub/Palette.inc", kPalette},
        {"Room.pov",
         crlf({"#include \"SUB\\palette.INC\"", "sphere { 0, 1 pigment { Sky_Blue } }"})}}},
      {"an include that is not there",
       {{"room.pov", crlf({"#include \"gone.inc\""})}},
       {"room.pov"}},
      {"a scene that is not there", {}, {"-o", "out.pov", "gone.pov"}},
      {"no scene", {}, {"-o", "out.pov"}},
      {"the help", {}, {"--help"}},
      {"the version", {}, {"--version"}},
  };
  expect_same_on_windows(SKEV_BUNDLE_BINARY, "SKEV_TEST_BUNDLE_EXE", Output::kBytes, cases);
#endif
}

}  // namespace
}  // namespace skev::testing
