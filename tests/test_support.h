// Shared fixtures: scratch directories, files as bytes and their lay-out, the
// failure a call raises, a host that captures the console, logs the files it
// opens and turns the end of the process into an exception, and a runner for
// the real binary.
#ifndef SKEV_TESTS_TEST_SUPPORT_H_
#define SKEV_TESTS_TEST_SUPPORT_H_

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/posix_host.h"

namespace skev::testing {

// A fresh directory made the current one for the fixture's life.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

void write_bytes(const std::string& path, const std::string& bytes);
std::optional<std::string> read_bytes(const std::string& path);  // nullopt when missing

// Joins lines, each followed by CR LF.
std::string crlf(const std::vector<std::string>& lines);

// Files by name and bytes; a name ending in '/' is a directory. Lays them out
// in the current directory, making the directories on their paths.
using Files = std::vector<std::pair<std::string, std::string>>;
void lay_out(const Files& files);

// The error number of the RunFailure that `call` raises, or 0 when it returns.
int error_of(const std::function<void()>& call);

// Thrown by TestHost instead of ending the process.
struct ProcessExit {
  int status;
};

// The real POSIX host, but the console is captured, the terminal tests are
// answered by the test, the end of the process unwinds to the test, and any
// file operation can be made to fail through `fault`.
class TestHost : public PosixHost {
 public:
  explicit TestHost(std::vector<std::string> args);

  Text command_tail() override;
  void ignore_interrupt() override {}
  void write_console(TextView bytes) override { console += bytes; }
  bool stdin_is_console() override { return stdin_console; }
  bool stdout_is_console() override { return stdout_console; }
  void clear_console() override { console += "<clear>"; }
  void wait_for_key() override { console += "<key>"; }

  // The named operation ("open", "read", "write", "close") is about to run
  // for the `count`th time (from 1): return an error number to raise it.
  std::function<std::optional<int>(const std::string& operation, int count)> fault;

  FileHandle open_file(const ResolvedName& name, ChannelMode mode) override;
  std::size_t read_file(FileHandle file, char* buffer, std::size_t size) override;
  void write_file(FileHandle file, const char* bytes, std::size_t size) override;
  void close_file(FileHandle file, ChannelMode mode) override;

  std::string console;
  // Every open asked for, in order, as "read NAME" or "write NAME" with the
  // name of the file on disk; a refused open is logged too.
  std::vector<std::string> opened;
  bool stdin_console = false;
  bool stdout_console = false;

 protected:
  void exit_process(int status) override { throw ProcessExit{status}; }

 private:
  void maybe_fail(const std::string& operation);
  std::vector<std::string> args_;
  int opens_ = 0, reads_ = 0, writes_ = 0, closes_ = 0;
};

// A whole run in this process on a TestHost: status and console.
struct InProcessRun {
  int status = -1;
  std::string console;
  std::vector<std::string> opened;  // as TestHost logs them
};
InProcessRun run_in_process(const std::vector<std::string>& args,
                            const std::function<void(TestHost&)>& setup = {});

// What a run of the real binary left behind.
struct BinaryRun {
  int status = -1;      // exit status, or 128 + signal
  std::string console;  // standard output bytes
};

// Runs the built skev with `args` in the current directory, standard input
// from /dev/null and standard output to a pipe. SKEV_TEST_BINARY names
// another binary to run instead, SKEV_TEST_LAUNCHER a program to start it with.
BinaryRun run_binary(const std::vector<std::string>& args);
BinaryRun run_binary(const std::string& binary, const std::vector<std::string>& args);

// The binary under test: SKEV_TEST_BINARY, else the one built beside the tests.
const char* skev_binary();

// Runs `body` with each form of the scans over many lines that this
// processor can run (the baseline one, and the 32-byte one where there is
// AVX2), named for the failure messages; the processor's choice is back after.
void for_each_scan_form(const std::function<void(const std::string& form)>& body);

}  // namespace skev::testing

#endif  // SKEV_TESTS_TEST_SUPPORT_H_
