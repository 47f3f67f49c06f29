// The console as a user at a terminal meets it, under a pseudo-terminal: the
// failure report asks for a key, waits for one, does not echo it, discards
// keys typed ahead and leaves the terminal's modes as it found them; with no
// terminal to read a key from there is no prompt and no wait; the clear
// reaches a terminal and never a redirected standard output.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace skev::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kLimit{10000};  // no step here takes a tenth of it
constexpr char kPrompt[] = "\r\nHit any key to return to system";
constexpr char kReport55[] =
    "\r\nError 55 occurred in line 0 of module SKEV     at address 0006:0000\r\n";

// A scene that names skeved.inc as an include, beside an old skeved.inc: the
// first write stops with a failure report after copying a.inc's block.
constexpr char kFailingScene[] =
    "#include \"a.inc\"\r\n#include \"skeved.inc\"\r\nobject { A }\r\n";
constexpr char kScene[] = "#include \"a.inc\"\r\nobject { A }\r\n";
constexpr char kIncludeA[] = "#declare A = 1\r\n\r\n#declare Z = 2\r\n";
constexpr char kKept[] = "#declare A = 1\r\n\r\n";

void lay_out(bool failing) {
  write_bytes("s.pov", failing ? kFailingScene : kScene);
  write_bytes("a.inc", kIncludeA);
  if (failing) write_bytes("skeved.inc", "#declare Old = 1\r\n");
}

struct Ended {
  int status = -1;  // exit status, or 128 + signal
  bool timed_out = false;
};

// The binary started on a fresh pseudo-terminal of 24 rows by 80 columns.
// Output post-processing is off on it (no LF to CR LF), so the test sees the
// bytes the binary wrote, while echo and line editing stay as a new terminal
// has them, for the binary to turn off and restore.
class TerminalChild {
 public:
  TerminalChild(bool stdin_terminal, bool stdout_terminal, const std::string& typed_ahead = {}) {
    std::vector<std::string> words{skev_binary(), "s.pov", "x.inc"};
    std::vector<char*> argv;
    for (std::string& word : words)
      argv.push_back(word.data());
    argv.push_back(nullptr);
    int piped[2] = {-1, -1};
    if (!stdout_terminal && ::pipe2(piped, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
      termios modes;
      if (::tcgetattr(STDERR_FILENO, &modes) == 0) {
        modes.c_oflag &= static_cast<tcflag_t>(~ONLCR);
        ::tcsetattr(STDERR_FILENO, TCSANOW, &modes);
      }
      if (!stdin_terminal) ::dup2(::open("/dev/null", O_RDONLY), STDIN_FILENO);
      if (!stdout_terminal) ::dup2(piped[1], STDOUT_FILENO);
      ::signal(SIGINT, SIG_DFL);
      ::close_range(3, ~0u, 0);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    if (!stdout_terminal) {
      ::close(piped[1]);
      pipe_ = piped[0];
    }
    // Written before the binary has even started, so these keys are typed
    // ahead of any prompt.
    if (!typed_ahead.empty()) type(typed_ahead);
  }

  ~TerminalChild() {
    if (!reaped_) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, &wait_status_, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (pipe_ >= 0) ::close(pipe_);
  }

  TerminalChild(const TerminalChild&) = delete;
  TerminalChild& operator=(const TerminalChild&) = delete;

  void type(const std::string& keys) {
    ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Collects output until `text` has appeared on the terminal or `limit` passed.
  bool read_until(const std::string& text, milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    while (screen.find(text) == std::string::npos) {
      if (Clock::now() >= deadline || !read_some(deadline)) return false;
    }
    return true;
  }

  // Collects whatever arrives during `span`.
  void read_for(milliseconds span) {
    const Clock::time_point deadline = Clock::now() + span;
    while (Clock::now() < deadline && read_some(deadline)) {
    }
  }

  bool running() {
    if (reaped_) return false;
    if (::waitpid(pid_, &wait_status_, WNOHANG) == pid_) reaped_ = true;
    return !reaped_;
  }

  // Waits, collecting output, until the binary is blocked reading its
  // standard input (the key wait proper, after its pause and discarding);
  // false if it ends first. Where the kernel does not show the call being
  // made, the half second that the tests wait anyway has to do.
  bool wait_for_key_read(milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    while (running() && Clock::now() < deadline) {
      std::ifstream call("/proc/" + std::to_string(pid_) + "/syscall");
      if (!call) return true;
      // "running" while it runs, else the call's number and its arguments.
      std::string number, first_argument;
      call >> number >> first_argument;
      if (number == std::to_string(SYS_read) && first_argument == "0x0") return true;
      read_for(milliseconds(5));
    }
    return false;
  }

  // Collects everything until the binary has ended and closed its outputs.
  Ended finish(milliseconds limit = kLimit) {
    const Clock::time_point deadline = Clock::now() + limit;
    Ended ended;
    while (Clock::now() < deadline && read_some(deadline)) {
    }
    while (running()) {
      if (Clock::now() >= deadline) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, &wait_status_, 0);
        reaped_ = true;
        ended.timed_out = true;
        break;
      }
      std::this_thread::sleep_for(milliseconds(2));
    }
    ended.status =
        WIFEXITED(wait_status_) ? WEXITSTATUS(wait_status_) : 128 + WTERMSIG(wait_status_);
    return ended;
  }

  // The terminal's modes as the binary left them.
  termios modes() const {
    termios now{};
    EXPECT_EQ(::tcgetattr(master_, &now), 0);
    return now;
  }

  std::string screen;  // what the terminal received
  std::string piped;   // what a redirected standard output received

 private:
  // Reads what is ready before `deadline`; false once both outputs are closed.
  bool read_some(Clock::time_point deadline) {
    pollfd ready[2];
    int count = 0;
    if (terminal_open_) ready[count++] = {master_, POLLIN, 0};
    if (pipe_ >= 0) ready[count++] = {pipe_, POLLIN, 0};
    if (count == 0) return false;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    const int polled = ::poll(ready, static_cast<nfds_t>(count), static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) return true;
    if (polled <= 0) return polled == 0;
    for (int i = 0; i < count; ++i) {
      if (ready[i].revents == 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(ready[i].fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      const bool from_terminal = ready[i].fd == master_;
      if (got <= 0) {
        // A terminal whose other side every process has closed reads as EIO.
        if (from_terminal) {
          terminal_open_ = false;
        } else {
          ::close(pipe_);
          pipe_ = -1;
        }
        continue;
      }
      (from_terminal ? screen : piped).append(chunk, static_cast<std::size_t>(got));
    }
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  int pipe_ = -1;
  bool terminal_open_ = true;
  bool reaped_ = false;
  int wait_status_ = 0;
};

#define SKIP_UNLESS_NATIVE()                                                            \
  do {                                                                                  \
    const char* launcher = std::getenv("SKEV_TEST_LAUNCHER");                           \
    if (launcher != nullptr && *launcher != '\0')                                       \
      GTEST_SKIP() << "the terminal tests drive a native POSIX binary, not one behind " \
                   << launcher;                                                         \
  } while (false)

// The clear is escape sequences only: no text and no line end of its own.
void expect_clear_sequence(const std::string& bytes) {
  ASSERT_FALSE(bytes.empty()) << "a terminal's display is cleared";
  EXPECT_EQ(bytes[0], '\x1b');
  EXPECT_EQ(bytes.find_first_of("\r\n"), std::string::npos);
}

void expect_modes_restored(const termios& modes) {
  EXPECT_NE(modes.c_lflag & ECHO, 0u) << "echo must be back on";
  EXPECT_NE(modes.c_lflag & ICANON, 0u) << "line editing must be back on";
  EXPECT_NE(modes.c_lflag & ISIG, 0u) << "the interrupt key must be back";
}

TEST(Terminal, FailureAsksForAKeyWaitsAndDoesNotEchoIt) {
  SKIP_UNLESS_NATIVE();
  struct Key {
    const char* what;
    std::string bytes;
  };
  for (const Key& key : {Key{"a letter", "k"}, Key{"Ctrl-C", "\x03"}, Key{"an arrow", "\x1b[A"}}) {
    SCOPED_TRACE(key.what);
    ScratchDir scratch;
    lay_out(true);
    TerminalChild child(true, true);
    ASSERT_TRUE(child.read_until(kPrompt, kLimit)) << child.screen;
    const std::string prompted = child.screen;
    child.read_for(milliseconds(500));
    EXPECT_TRUE(child.wait_for_key_read(kLimit)) << "the binary must wait for a key";
    EXPECT_EQ(child.screen, prompted) << "nothing more is shown while waiting";
    child.type(key.bytes);
    const Ended ended = child.finish();
    EXPECT_FALSE(ended.timed_out);
    EXPECT_EQ(ended.status, 255);
    const std::size_t report_at = child.screen.find(kReport55);
    ASSERT_NE(report_at, std::string::npos) << child.screen;
    expect_clear_sequence(child.screen.substr(0, report_at));
    // The key is not echoed: the prompt is followed by the closing line end only.
    EXPECT_EQ(child.screen.substr(report_at), std::string(kReport55) + kPrompt + "\r\n");
    expect_modes_restored(child.modes());
    EXPECT_EQ(read_bytes("skeved.inc"), kKept);
  }
}

TEST(Terminal, KeysTypedAheadDoNotAnswerThePrompt) {
  SKIP_UNLESS_NATIVE();
  ScratchDir scratch;
  lay_out(true);
  TerminalChild child(true, true, "typed ahead\r");
  ASSERT_TRUE(child.read_until(kPrompt, kLimit)) << child.screen;
  const std::string prompted = child.screen;
  child.read_for(milliseconds(500));
  EXPECT_TRUE(child.wait_for_key_read(kLimit))
      << "keys typed before the prompt must not end the wait";
  EXPECT_EQ(child.screen, prompted);
  child.type("k");
  const Ended ended = child.finish();
  EXPECT_FALSE(ended.timed_out);
  EXPECT_EQ(ended.status, 255);
  EXPECT_EQ(child.screen.substr(child.screen.find(kPrompt)), std::string(kPrompt) + "\r\n");
  expect_modes_restored(child.modes());
}

TEST(Terminal, NoPromptAndNoWaitWhenInputIsNotATerminal) {
  SKIP_UNLESS_NATIVE();
  ScratchDir scratch;
  lay_out(true);
  TerminalChild child(false, true);
  // No key is ever typed: the run must end by itself.
  const Ended ended = child.finish();
  EXPECT_FALSE(ended.timed_out) << "the binary waited for a key it cannot read";
  EXPECT_EQ(ended.status, 255);
  const std::size_t report_at = child.screen.find(kReport55);
  ASSERT_NE(report_at, std::string::npos) << child.screen;
  expect_clear_sequence(child.screen.substr(0, report_at));
  EXPECT_EQ(child.screen.substr(report_at), kReport55);
  EXPECT_EQ(read_bytes("skeved.inc"), kKept);
}

TEST(Terminal, TheClearReachesOnlyATerminal) {
  SKIP_UNLESS_NATIVE();
  {
    SCOPED_TRACE("success on a terminal");
    ScratchDir scratch;
    lay_out(false);
    TerminalChild child(true, true);
    const Ended ended = child.finish();
    EXPECT_FALSE(ended.timed_out);
    EXPECT_EQ(ended.status, 0);
    expect_clear_sequence(child.screen);
    EXPECT_EQ(read_bytes("skeved.inc"), kKept);
  }
  // Standard input still the terminal, standard output redirected: neither
  // the clear nor the prompt may reach the redirected output, or the terminal.
  for (const bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "failure, output redirected" : "success, output redirected");
    ScratchDir scratch;
    lay_out(failing);
    TerminalChild child(true, false);
    const Ended ended = child.finish();
    EXPECT_FALSE(ended.timed_out);
    EXPECT_EQ(ended.status, failing ? 255 : 0);
    EXPECT_EQ(child.piped, failing ? kReport55 : "");
    EXPECT_EQ(child.piped.find('\x1b'), std::string::npos);
    EXPECT_EQ(child.screen, "");
    EXPECT_EQ(read_bytes("skeved.inc"), kKept);
  }
}

}  // namespace
}  // namespace skev::testing
