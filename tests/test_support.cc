/*
 * Lets tests run the program in two ways: in the test process on a host they can steer, or as a
 * child process whose standard output is read through a pipe. In process, file operations pass
 * through a counter and an optional fault callback before they reach the real POSIX host, and the
 * exit unwinds as an exception that carries the status. The file helpers work on relative names,
 * so a scratch directory has to be current before they are used with bare names.
 */
#include "test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "failure/run_failure.h"
#include "run/run_program.h"
#include "text/byte_scan.h"

namespace skev::testing {

// mkdtemp replaces the XXXXXX in place, so it needs a writable string, and `pattern` holds the
// real name afterwards. The old directory is recorded before the switch, for the destructor to
// return to.
ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "skev-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

// Leaves the directory before removing it. The error_code overloads report failures without
// throwing, which a destructor must not do.
ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // One test covers both steps: writing to a stream that did not open leaves it failed too.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::optional<std::string> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  // For an empty file this insertion sets the fail bit of `content`, but str() still gives "", so
  // an empty file stays distinct from a missing one.
  content << in.rdbuf();
  return content.str();
}

std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines)
    out += line + "\r\n";
  return out;
}

void lay_out(const Files& files) {
  for (const auto& [name, bytes] : files) {
    if (!name.empty() && name.back() == '/') {
      std::filesystem::create_directories(name);
      continue;
    }
    const std::filesystem::path parent = std::filesystem::path(name).parent_path();
    // A bare name such as "a.txt" has an empty parent and needs no directory; "a/b/c.txt" gets
    // "a/b" first.
    if (!parent.empty()) std::filesystem::create_directories(parent);
    write_bytes(name, bytes);
  }
}

// Other exception types pass through to the test, so they are not mistaken for a result.
int error_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const RunFailure& failure) {
    return failure.error_number;
  }
  return 0;
}

TestHost::TestHost(std::vector<std::string> args) : PosixHost(0, nullptr), args_(std::move(args)) {}

// Joins with single blanks and no quoting: {"a", "b c"} gives "a b c", so word boundaries are
// lost.
Text TestHost::command_tail() {
  Text tail;
  for (std::size_t i = 0; i < args_.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += args_[i];
  }
  return tail;
}

void TestHost::maybe_fail(const std::string& operation) {
  int& counter = operation == "open"    ? opens_
                 : operation == "read"  ? reads_
                 : operation == "write" ? writes_
                                        : closes_;
  // Counted even when no fault is set, so a fault installed later sees numbers that run from the
  // host's creation.
  ++counter;
  if (!fault) return;
  if (std::optional<int> error = fault(operation, counter)) raise_failure(*error);
}

FileHandle TestHost::open_file(const ResolvedName& name, ChannelMode mode) {
  // Logged before the fault is consulted, so that a refused open still appears.
  opened.push_back((mode == ChannelMode::Input ? "read " : "write ") +
                   std::filesystem::path(name.path).filename().string());
  maybe_fail("open");
  return PosixHost::open_file(name, mode);
}

std::size_t TestHost::read_file(FileHandle file, char* buffer, std::size_t size) {
  maybe_fail("read");
  return PosixHost::read_file(file, buffer, size);
}

void TestHost::write_file(FileHandle file, const char* bytes, std::size_t size) {
  maybe_fail("write");
  PosixHost::write_file(file, bytes, size);
}

void TestHost::close_file(FileHandle file, ChannelMode mode) {
  // The descriptor is released even when the close is made to fail.
  try {
    maybe_fail("close");
  } catch (...) {
    PosixHost::close_file(file, mode);
    throw;
  }
  PosixHost::close_file(file, mode);
}

// `setup` runs before the program starts, in time to install faults or console answers. The status
// stays -1 if the program returns without ending the process.
InProcessRun run_in_process(const std::vector<std::string>& args,
                            const std::function<void(TestHost&)>& setup) {
  TestHost host(args);
  if (setup) setup(host);
  InProcessRun run;
  try {
    run_program(host);
  } catch (const ProcessExit& exit) {
    run.status = exit.status;
  }
  run.console = host.console;
  run.opened = host.opened;
  return run;
}

const char* skev_binary() {
  const char* chosen = std::getenv("SKEV_TEST_BINARY");
  return chosen != nullptr && *chosen != '\0' ? chosen : SKEV_BINARY;
}

BinaryRun run_binary(const std::vector<std::string>& args) {
  return run_binary(skev_binary(), args);
}

BinaryRun run_binary(const std::string& binary, const std::vector<std::string>& args) {
  // A launcher (an emulator, say) may stand in front of the binary.
  std::vector<std::string> command;
  if (const char* launcher = std::getenv("SKEV_TEST_LAUNCHER");
      launcher != nullptr && *launcher != '\0') {
    command.push_back(launcher);
  }
  command.push_back(binary);
  command.insert(command.end(), args.begin(), args.end());
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    const int null_in = ::open("/dev/null", O_RDONLY);
    ::dup2(null_in, STDIN_FILENO);
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    // The pointers refer to the strings in `command`, which must stay unchanged until exec.
    std::vector<char*> argv;
    for (const std::string& word : command)
      argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    // A hung run must fail its test, not stall the suite; the alarm outlives exec.
    ::alarm(60);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  BinaryRun run;
  char chunk[4096];
  // Read to the end before waiting: a child that fills the pipe would block, and waiting first
  // would then hang both. The end arrives once the write ends are closed, the parent's own
  // included.
  for (;;) {
    const ssize_t got = ::read(pipe_fds[0], chunk, sizeof chunk);
    if (got <= 0) break;
    run.console.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A run ended by the alarm, signal 14, gives 128 + 14 = 142.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

void for_each_scan_form(const std::function<void(const std::string& form)>& body) {
#if defined(SKEV_WIDE_SCANS)
  // The flag outlives this call, so the form chosen at entry is kept and put back after the last
  // body.
  const bool chosen = wide_scans();
  wide_scans() = false;
  body("baseline scan");
  if (wide_scans_possible()) {
    wide_scans() = true;
    body("32-byte scan");
  }
  wide_scans() = chosen;
#else
  body("baseline scan");
#endif
}

}  // namespace skev::testing
