// Failure paths of the real binary on real files: a full disk, refused,
// vanishing and misnamed files, host errors struck at one exact system call,
// over-long lines, exhausted memory, the interrupt key and a standard output
// whose reader has gone. Every case checks the console bytes, the exit status
// and the bytes left in skeved.inc. A case that this machine cannot produce
// (not root, no strace, mounting refused) is skipped with the reason.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define SKEV_TESTS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SKEV_TESTS_SANITIZED 1
#endif
#endif

extern char** environ;

namespace skev::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Generous: a run under strace and the sanitizers takes well under a second.
constexpr milliseconds kRunLimit{20000};

// ---------------------------------------------------------------------------
// Starting the binary with whatever surroundings a fault needs.

struct Launch {
  std::vector<std::string> command;
  std::string directory;                 // the child's current directory; empty: ours
  bool stdout_reader_gone = false;       // standard output a pipe nobody reads
  std::optional<rlim_t> address_space;   // RLIMIT_AS, bytes
  std::optional<rlim_t> open_files;      // RLIMIT_NOFILE
  std::vector<std::string> environment;  // NAME=VALUE over ours
};

struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  std::string console;
  bool timed_out = false;
};

std::vector<std::string> skev_command(const std::vector<std::string>& args) {
  std::vector<std::string> command{skev_binary()};
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string current(*entry);
    const std::string name = current.substr(0, current.find('='));
    bool replaced = false;
    for (const std::string& wanted : extra)
      replaced = replaced || wanted.substr(0, wanted.find('=')) == name;
    if (!replaced) result.push_back(current);
  }
  result.insert(result.end(), extra.begin(), extra.end());
  return result;
}

std::vector<char*> pointers_to(std::vector<std::string>& words) {
  std::vector<char*> result;
  for (std::string& word : words)
    result.push_back(word.data());
  result.push_back(nullptr);
  return result;
}

// A started child in its own process group; a child still running when the
// object goes is killed with its group (strace and its tracee together).
class Child {
 public:
  explicit Child(Launch launch) {
    std::vector<std::string> environment = environment_with(launch.environment);
    std::vector<char*> argv = pointers_to(launch.command);
    std::vector<char*> envp = pointers_to(environment);
    int out[2];
    int exec_report[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(exec_report, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    if (launch.stdout_reader_gone) {
      ::close(out[0]);
      out[0] = -1;
    }
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::setpgid(0, 0);
      // The interrupt key and a broken pipe reach the child with their
      // default actions, so only the binary itself can be what ignores them.
      ::signal(SIGINT, SIG_DFL);
      ::signal(SIGPIPE, SIG_DFL);
      const int null_in = ::open("/dev/null", O_RDONLY);
      ::dup2(null_in, STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      // Nothing inherited may take a descriptor the binary would have had.
      const int report_fd = ::fcntl(exec_report[1], F_DUPFD_CLOEXEC, 3);
      if (report_fd > 3) ::close_range(3, static_cast<unsigned>(report_fd) - 1, 0);
      ::close_range(static_cast<unsigned>(report_fd < 0 ? 3 : report_fd + 1), ~0u, 0);
      if (!launch.directory.empty() && ::chdir(launch.directory.c_str()) != 0) ::_exit(126);
      if (launch.address_space) {
        const rlimit limit{*launch.address_space, *launch.address_space};
        ::setrlimit(RLIMIT_AS, &limit);
      }
      if (launch.open_files) {
        const rlimit limit{*launch.open_files, *launch.open_files};
        ::setrlimit(RLIMIT_NOFILE, &limit);
      }
      ::execvpe(argv[0], argv.data(), envp.data());
      const int error = errno;
      if (report_fd >= 0) {
        [[maybe_unused]] const ssize_t reported = ::write(report_fd, &error, sizeof error);
      }
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(exec_report[1]);
    out_ = out[0];
    // The report pipe closes on a successful exec: from then on the child is
    // the program, with the program's own signal dispositions.
    int error = 0;
    ssize_t got;
    do {
      got = ::read(exec_report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(exec_report[0]);
    if (got > 0) {
      finish(milliseconds(1000));
      throw std::runtime_error("cannot start " + launch.command[0] + ": " + std::strerror(error));
    }
  }

  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  ~Child() {
    if (!reaped_) {
      ::kill(-pid_, SIGKILL);
      reap(true);
    }
    if (out_ >= 0) ::close(out_);
  }

  pid_t pid() const { return pid_; }

  bool exited() { return reaped_ || reap(false); }

  // Everything the child writes to standard output until it ends, and how it
  // ended; a child that outlives `limit` is killed and marked timed out.
  Outcome finish(milliseconds limit = kRunLimit) {
    const Clock::time_point deadline = Clock::now() + limit;
    Outcome outcome;
    while (out_ >= 0) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) break;
      pollfd ready{out_, POLLIN, 0};
      const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
      if (polled < 0 && errno == EINTR) continue;
      if (polled <= 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(out_, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ::close(out_);
        out_ = -1;
        break;
      }
      outcome.console.append(chunk, static_cast<std::size_t>(got));
    }
    while (!exited()) {
      if (Clock::now() >= deadline) {
        ::kill(-pid_, SIGKILL);
        reap(true);
        outcome.timed_out = true;
        break;
      }
      std::this_thread::sleep_for(milliseconds(2));
    }
    outcome.status =
        WIFEXITED(wait_status_) ? WEXITSTATUS(wait_status_) : 128 + WTERMSIG(wait_status_);
    return outcome;
  }

 private:
  bool reap(bool block) {
    for (;;) {
      const pid_t done = ::waitpid(pid_, &wait_status_, block ? 0 : WNOHANG);
      if (done < 0 && errno == EINTR) continue;
      if (done == pid_) reaped_ = true;
      return reaped_;
    }
  }

  pid_t pid_ = -1;
  int out_ = -1;
  bool reaped_ = false;
  int wait_status_ = 0;
};

Outcome run(Launch launch) {
  Child child(std::move(launch));
  Outcome outcome = child.finish();
  EXPECT_FALSE(outcome.timed_out) << "the run was killed after " << kRunLimit.count() << " ms";
  return outcome;
}

Outcome run_skev(const std::vector<std::string>& args, const std::string& directory = {}) {
  Launch launch;
  launch.command = skev_command(args);
  launch.directory = directory;
  return run(std::move(launch));
}

// The program's path as the search path finds it, or nothing.
std::optional<std::string> find_program(const std::string& name) {
  const char* search = std::getenv("PATH");
  std::istringstream directories(search != nullptr ? search : "/usr/bin:/bin");
  std::string directory;
  while (std::getline(directories, directory, ':')) {
    const std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Why these tests cannot drive the binary here, or nothing when they can.
std::optional<std::string> native_binary_unavailable() {
  const char* launcher = std::getenv("SKEV_TEST_LAUNCHER");
  if (launcher != nullptr && *launcher != '\0') {
    return "the fault tests drive a native POSIX binary, not one behind " + std::string(launcher);
  }
  return std::nullopt;
}

#define SKIP_UNLESS_NATIVE()                                          \
  do {                                                                \
    if (auto why = native_binary_unavailable()) GTEST_SKIP() << *why; \
  } while (false)

// ---------------------------------------------------------------------------
// What the console shows.

constexpr int kAnyLine = -1;  // the line part depends on how far buffering got

std::string report(int error, int step, int line) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer,
                "\r\nError %02d occurred in line 0 of module SKEV     at address %04X:%04X\r\n",
                error, static_cast<unsigned>(step), static_cast<unsigned>(line));
  return buffer;
}

void expect_report(const Outcome& outcome, int error, int step, int line = 0) {
  EXPECT_EQ(outcome.status, 255);
  if (line != kAnyLine) {
    EXPECT_EQ(outcome.console, report(error, step, line));
    return;
  }
  // All but the four digits of the line and the closing CR LF.
  const std::string with_line_0 = report(error, step, 0);
  const std::string head = with_line_0.substr(0, with_line_0.size() - 6);
  const std::string& shown = outcome.console;
  ASSERT_EQ(shown.size(), with_line_0.size()) << shown;
  EXPECT_EQ(shown.substr(0, head.size()), head);
  EXPECT_EQ(shown.substr(head.size(), 4).find_first_not_of("0123456789ABCDEF"), std::string::npos)
      << shown;
  EXPECT_EQ(shown.substr(shown.size() - 2), "\r\n");
}

constexpr char kFileError[] = "File error\r\n";

void expect_file_error(const Outcome& outcome) {
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.console, kFileError);
}

// ---------------------------------------------------------------------------
// The standard fixture: the scene uses A and B; B's block uses Y, which the
// closure loop pulls in, so the first write and the finished file differ.

constexpr char kScene[] =
    "#include \"a.inc\"\r\n#include \"b.inc\"\r\nobject { A }\r\nobject { B }\r\n";
constexpr char kIncludeA[] = "#declare A = 1\r\n\r\n#declare Y = 2\r\n\r\n#declare Z = 3\r\n";
constexpr char kIncludeB[] = "#declare B = union { Y }\r\n\r\n";
constexpr char kComplete[] =
    "#declare A = 1\r\n\r\n#declare Y = 2\r\n\r\n#declare B = union { Y }\r\n\r\n";
constexpr char kFirstWrite[] = "#declare A = 1\r\n\r\n#declare B = union { Y }\r\n\r\n";
// A's block alone: also what a first write stopped at b.inc holds.
constexpr char kBlockOfA[] = "#declare A = 1\r\n\r\n";
constexpr char kOld[] = "#declare Old = 1\r\n";  // left by an earlier run

const std::vector<std::string> kArgs{"s.pov", "x.inc"};

void lay_out_standard(bool old_output) {
  write_bytes("s.pov", kScene);
  write_bytes("a.inc", kIncludeA);
  write_bytes("b.inc", kIncludeB);
  std::error_code ignored;
  fs::remove("skeved.inc", ignored);
  if (old_output) write_bytes("skeved.inc", kOld);
}

std::string output() {
  return read_bytes("skeved.inc").value_or("<no skeved.inc>");
}

TEST(FaultFixture, TheStandardRunSucceeds) {
  SKIP_UNLESS_NATIVE();
  ScratchDir scratch;
  lay_out_standard(true);
  const Outcome outcome = run_skev(kArgs);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.console, "");
  EXPECT_EQ(output(), kComplete);
}

// ---------------------------------------------------------------------------
// A full disk: a small tmpfs mounted for the test.

class TmpfsMount {
 public:
  TmpfsMount(const std::string& where, const std::string& options) : where_(where) {
    fs::create_directory(where_);
    if (::geteuid() != 0) {
      refusal_ =
          "mounting a tmpfs needs root, and this test runs as uid " + std::to_string(::geteuid());
      return;
    }
    if (::mount("tmpfs", where_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      refusal_ = "mounting a tmpfs was refused: " + std::string(std::strerror(errno));
      return;
    }
    mounted_ = true;
  }
  ~TmpfsMount() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  const std::optional<std::string>& refusal() const { return refusal_; }

 private:
  std::string where_;
  bool mounted_ = false;
  std::optional<std::string> refusal_;
};

// An include whose one block is copied sixteen times, once for each listing,
// so that skeved.inc outgrows a 64 KiB disk.
std::string big_block() {
  std::string block = "#declare Big = union {\r\n";
  for (int i = 0; i < 100; ++i)
    block += "  sphere { <" + std::to_string(i) + ", 0, 0>, 0.5 pigment { rgb <1, 0.5, 0> } }\r\n";
  return block + "}\r\n\r\n";
}

std::string big_scene(const std::string& include_name) {
  std::string scene;
  for (int i = 0; i < 16; ++i)
    scene += "#include \"" + include_name + "\"\r\n";
  return scene + "object { Big }\r\n";
}

TEST(FaultFullDisk, SkevedIncKeepsWhatTheDiskTook) {
  SKIP_UNLESS_NATIVE();
  struct Layout {
    const char* what;
    bool files_on_the_small_disk;
  };
  for (const Layout layout : {Layout{"scene and include on the full disk", true},
                              Layout{"scene and include elsewhere", false}}) {
    SCOPED_TRACE(layout.what);
    ScratchDir scratch;
    const std::string disk = scratch.path() + "/disk";
    const std::string roomy = scratch.path() + "/roomy";
    TmpfsMount mount(disk, "size=64k,mode=0755");
    if (mount.refusal()) GTEST_SKIP() << *mount.refusal();
    fs::create_directory(roomy);
    std::vector<std::string> args;
    if (layout.files_on_the_small_disk) {
      for (const std::string& dir : {disk, roomy}) {
        write_bytes(dir + "/s.pov", big_scene("big.inc"));
        write_bytes(dir + "/big.inc", big_block());
      }
      args = {"s.pov", "x.inc"};
    } else {
      write_bytes("s.pov", big_scene("../big.inc"));
      write_bytes("big.inc", big_block());
      args = {"../s.pov", "x.inc"};
    }
    // What a disk with room gets, for comparison.
    const Outcome reference = run_skev(args, roomy);
    ASSERT_EQ(reference.status, 0);
    const std::string whole = read_bytes(roomy + "/skeved.inc").value_or("");
    ASSERT_GT(whole.size(), 64u * 1024) << "the fixture must outgrow the disk";

    const Outcome outcome = run_skev(args, disk);
    expect_report(outcome, 61, 6, kAnyLine);
    const std::string kept = read_bytes(disk + "/skeved.inc").value_or("");
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LT(kept.size(), whole.size());
    EXPECT_TRUE(kept == whole.substr(0, kept.size()))
        << "skeved.inc must be a prefix of the output a roomy disk gets";
    struct statvfs room;
    ASSERT_EQ(::statvfs(disk.c_str(), &room), 0);
    EXPECT_EQ(room.f_bavail, 0u) << "the disk must have been filled, not left with room";
  }
}

TEST(FaultFullDisk, NoRoomForANewEntryIsSixtySeven) {
  SKIP_UNLESS_NATIVE();
  ScratchDir scratch;
  const std::string disk = scratch.path() + "/disk";
  TmpfsMount mount(disk, "size=64k,nr_inodes=8,mode=0755");
  if (mount.refusal()) GTEST_SKIP() << *mount.refusal();
  write_bytes(disk + "/s.pov", kScene);
  write_bytes(disk + "/a.inc", kIncludeA);
  write_bytes(disk + "/b.inc", kIncludeB);
  // Use up the remaining entries so that skeved.inc cannot be created.
  struct statvfs room;
  for (int filler = 0; ::statvfs(disk.c_str(), &room) == 0 && room.f_ffree > 0; ++filler) {
    ASSERT_LT(filler, 16);
    const std::string name = disk + "/filler" + std::to_string(filler);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) break;
    ::close(fd);
  }
  const Outcome outcome = run_skev(kArgs, disk);
  expect_report(outcome, 67, 6, 0);
  EXPECT_FALSE(fs::exists(disk + "/skeved.inc"));
}

// ---------------------------------------------------------------------------
// skeved.inc that cannot be written.

TEST(FaultRefusedOutput, SkevedIncThatIsADirectory) {
  SKIP_UNLESS_NATIVE();
  ScratchDir scratch;
  lay_out_standard(false);
  fs::create_directory("skeved.inc");
  write_bytes("skeved.inc/kept", "x");
  const Outcome outcome = run_skev(kArgs);
  expect_report(outcome, 75, 6, 0);
  EXPECT_TRUE(fs::is_directory("skeved.inc"));
  EXPECT_EQ(read_bytes("skeved.inc/kept"), "x");
}

// Modes restored for the scratch directory's removal, whoever ran the test.
class ModeGuard {
 public:
  ModeGuard(std::string path, fs::perms mode) : path_(std::move(path)) {
    saved_ = fs::status(path_).permissions();
    fs::permissions(path_, mode);
  }
  ~ModeGuard() {
    std::error_code ignored;
    fs::permissions(path_, saved_, ignored);
  }
  ModeGuard(const ModeGuard&) = delete;
  ModeGuard& operator=(const ModeGuard&) = delete;

 private:
  std::string path_;
  fs::perms saved_;
};

TEST(FaultRefusedOutput, ReadOnlySkevedIncAndDirectory) {
  SKIP_UNLESS_NATIVE();
  constexpr auto kReadOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  constexpr auto kOpenDirectory = fs::perms::owner_all | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read |
                                  fs::perms::others_exec;
  constexpr auto kClosedDirectory = kOpenDirectory & ~fs::perms::owner_write;
  struct Case {
    const char* what;
    bool old_output;      // a read-only skeved.inc exists
    bool directory_open;  // the directory itself can take a new file
  };
  for (const Case& c : {Case{"read-only skeved.inc", true, true},
                        Case{"no skeved.inc, directory not writable", false, false}}) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    lay_out_standard(c.old_output);
    // Root ignores modes: the binary runs as nobody, from a copy that nobody
    // can reach wherever the build tree lies.
    std::vector<std::string> command;
    const std::string binary = scratch.path() + "/skev-copy";
    fs::copy_file(skev_binary(), binary);
    fs::permissions(binary, kOpenDirectory);
    if (::geteuid() == 0) {
      const std::optional<std::string> setpriv = find_program("setpriv");
      if (!setpriv) GTEST_SKIP() << "root ignores file modes and setpriv (util-linux) is missing";
      command = {*setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", binary};
    } else {
      command = {binary};
    }
    ModeGuard directory(scratch.path(), c.directory_open ? kOpenDirectory : kClosedDirectory);
    std::optional<ModeGuard> file;
    if (c.old_output) file.emplace("skeved.inc", kReadOnly);
    for (const char* name : {"s.pov", "a.inc", "b.inc"})
      fs::permissions(name, kReadOnly | fs::perms::owner_write);

    Launch probe;
    probe.command = command;
    if (run(probe).status != 2) {
      GTEST_SKIP() << "an unprivileged user cannot run the binary in " << scratch.path();
    }
    Launch launch;
    launch.command = command;
    launch.command.insert(launch.command.end(), kArgs.begin(), kArgs.end());
    const Outcome outcome = run(launch);
    expect_report(outcome, 75, 6, 0);
    if (c.old_output) {
      EXPECT_EQ(output(), kOld);
    } else {
      EXPECT_FALSE(fs::exists("skeved.inc"));
    }
  }
}

// ---------------------------------------------------------------------------
// An include that is skeved.inc itself.

TEST(FaultSelfInclude, SkevedIncNamedAsAnInclude) {
  SKIP_UNLESS_NATIVE();
  struct Case {
    const char* what;
    const char* scene;
    bool old_output;
    const char* console;
    int status;
    const char* left;  // nullptr: no skeved.inc
  };
  const std::string stopped_at_self = report(55, 6, 0);
  const Case cases[] = {
      {"after a.inc, with an old one",
       "#include \"a.inc\"\r\n#include \"skeved.inc\"\r\n#include \"b.inc\"\r\nobject { A }\r\n"
       "object { B }\r\n",
       true, stopped_at_self.c_str(), 255, kBlockOfA},
      {"listed first, with an old one",
       "#include \"SKEVED.INC\"\r\n#include \"a.inc\"\r\nobject { A }\r\n", true,
       stopped_at_self.c_str(), 255, ""},
      {"with no old one", "#include \"a.inc\"\r\n#include \"skeved.inc\"\r\nobject { A }\r\n",
       false, kFileError, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    lay_out_standard(c.old_output);
    write_bytes("s.pov", c.scene);
    const Outcome outcome = run_skev(kArgs);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.console, c.console);
    if (c.left == nullptr) {
      EXPECT_FALSE(fs::exists("skeved.inc"));
    } else {
      EXPECT_EQ(output(), c.left);
    }
  }
}

// ---------------------------------------------------------------------------
// Names that no guarded open can take: each is "File error", and an old
// skeved.inc is left as it was.

TEST(FaultNames, GuardedOpensEndInFileError) {
  SKIP_UNLESS_NATIVE();
  const std::string long_component(252, 'n');  // with ".pov" or ".inc": 256 bytes
  std::string deep_path;
  while (deep_path.size() <= PATH_MAX)
    deep_path += "d/";
  struct Case {
    std::string what;
    std::string scene_argument;
    std::string include;  // the scene's one include; empty: the standard scene
    bool make_directory;  // the scene argument or the include is a directory
  };
  const Case cases[] = {
      {"the scene is a directory", "dir.pov", "", true},
      {"an include is a directory", "s.pov", "sub.inc", true},
      {"a missing directory on the scene's path", "nodir/s.pov", "", false},
      {"a missing directory on an include's path", "s.pov", "nodir/a.inc", false},
      {"a scene name component of 256 bytes", long_component + ".pov", "", false},
      {"an include name component of 256 bytes", "s.pov", long_component + ".inc", false},
      {"a scene path longer than the system takes", deep_path + "s.pov", "", false},
      {"an include path longer than the system takes", "s.pov", deep_path + "a.inc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    lay_out_standard(true);
    if (!c.include.empty()) {
      write_bytes("s.pov", "#include \"" + c.include + "\"\r\nobject { A }\r\n");
      if (c.make_directory) fs::create_directory(c.include);
    } else if (c.make_directory) {
      fs::create_directory(c.scene_argument);
    }
    const Outcome outcome = run_skev({c.scene_argument, "x.inc"});
    expect_file_error(outcome);
    EXPECT_EQ(output(), kOld);
  }
}

TEST(FaultNames, AComponentOf255BytesIsTaken) {
  SKIP_UNLESS_NATIVE();
  ScratchDir scratch;
  lay_out_standard(false);
  const std::string name = std::string(251, 'n') + ".inc";
  write_bytes(name, kIncludeA);
  write_bytes("s.pov", "#include \"" + name + "\"\r\nobject { A }\r\n");
  const Outcome outcome = run_skev(kArgs);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.console, "");
  EXPECT_EQ(output(), kBlockOfA);
}

// ---------------------------------------------------------------------------
// Too many open files, from a real descriptor limit.

TEST(FaultOpenFiles, ALimitOfFourDescriptorsStopsTheFirstWrite) {
  SKIP_UNLESS_NATIVE();
#if defined(SKEV_TESTS_SANITIZED)
  GTEST_SKIP() << "the sanitizer runtime tests memory through a pipe of its own and reports a "
                  "false fault when no descriptor is spare; EMFILE is struck with strace instead";
#endif
  ScratchDir scratch;
  lay_out_standard(true);
  // Standard input, output and error take three; the scanning passes need
  // one more, the first write a fifth.
  Launch launch;
  launch.command = skev_command(kArgs);
  launch.open_files = 4;
  const Outcome outcome = run(launch);
  expect_report(outcome, 67, 6, 0);
  EXPECT_EQ(output(), "");
}

// ---------------------------------------------------------------------------
// Host errors struck at one exact system call of the real process with
// strace's fault injection. A dry run under strace lists the calls; the
// struck call is found there by the file it works on (the dynamic loader and
// the sanitizer runtime make calls of their own first), then the run is
// repeated with the injection, and its trace must show that exact call struck.

std::vector<std::string> asan_quiet_under_ptrace() {
  // LeakSanitizer stops the world with ptrace, which a traced process cannot.
  const char* options = std::getenv("ASAN_OPTIONS");
  std::string value = options != nullptr && *options != '\0' ? std::string(options) + ":" : "";
  return {"ASAN_OPTIONS=" + value + "detect_leaks=0"};
}

std::optional<std::string> strace_unavailable() {
  if (auto why = native_binary_unavailable()) return why;
  static const std::optional<std::string> verdict = []() -> std::optional<std::string> {
    const std::optional<std::string> strace = find_program("strace");
    if (!strace) return "strace is not installed (Debian package strace)";
    Launch probe;
    probe.command = {*strace, "-f", "-qq", "-o", "/dev/null", "--", skev_binary()};
    probe.environment = asan_quiet_under_ptrace();
    const Outcome outcome = run(probe);
    if (outcome.status == 2) return std::nullopt;
    return "strace cannot trace the binary here (exit status " + std::to_string(outcome.status) +
           "; is ptrace refused?)";
  }();
  return verdict;
}

#define SKIP_UNLESS_STRACE()                                   \
  do {                                                         \
    if (auto why = strace_unavailable()) GTEST_SKIP() << *why; \
  } while (false)

struct TracedCall {
  std::string syscall;
  std::string path;  // openat: the name opened; read, write, close: the descriptor's file
  bool injected = false;
};

// Lines as `strace -f -y` writes them: "PID name(args) = result".
std::vector<TracedCall> traced_calls(const std::string& trace) {
  std::vector<TracedCall> calls;
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    std::size_t at = line.find_first_not_of("0123456789");
    at = line.find_first_not_of(' ', at);
    if (at == std::string::npos) continue;
    const std::size_t paren = line.find('(', at);
    if (paren == std::string::npos) continue;
    TracedCall call;
    call.syscall = line.substr(at, paren - at);
    if (call.syscall.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") !=
        std::string::npos) {
      continue;
    }
    std::size_t open = std::string::npos, close = std::string::npos;
    if (call.syscall == "openat") {
      open = line.find('"', paren);
      if (open != std::string::npos) close = line.find('"', open + 1);
    } else {
      open = line.find('<', paren);
      if (open != std::string::npos) close = line.find('>', open + 1);
    }
    if (close != std::string::npos) call.path = line.substr(open + 1, close - open - 1);
    call.injected = line.find("(INJECTED)") != std::string::npos;
    calls.push_back(call);
  }
  return calls;
}

struct Strike {
  std::string syscall;  // openat, read, write or close
  std::string file;     // a name in the scratch directory
  int opening = 1;      // which opening of that file, from 1
  int call = 1;         // read, write, close: which such call on that opening, from 1
  std::string error;    // as strace spells it: ENOENT, EIO, ...
};

// The number of the struck call among all calls of its kind, from 1.
std::optional<int> call_number(const std::vector<TracedCall>& calls, const Strike& strike,
                               const std::string& path) {
  int of_kind = 0, openings = 0, on_opening = 0;
  for (const TracedCall& call : calls) {
    if (call.syscall == "openat" && call.path == path) {
      ++openings;
      on_opening = 0;
    }
    if (call.syscall != strike.syscall) continue;
    ++of_kind;
    if (call.path != path || openings != strike.opening) continue;
    if (strike.syscall == "openat" || ++on_opening == strike.call) return of_kind;
  }
  return std::nullopt;
}

class TempFile {
 public:
  TempFile() {
    std::string pattern = (fs::temp_directory_path() / "skev-trace-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    ::close(fd);
    path_ = pattern;
  }
  ~TempFile() { ::unlink(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs skev on `args` in the current directory with the strike; `prepare`
// lays out the files before each of the two runs.
std::optional<Outcome> run_struck(const std::vector<std::string>& args, const Strike& strike,
                                  const std::function<void()>& prepare) {
  const std::string path = fs::canonical(fs::current_path()).string() + "/" + strike.file;
  TempFile trace;
  prepare();
  Launch dry;
  dry.command = {
      "strace", "-f", "-qq", "-y", "-o", trace.path(), "-e", "trace=openat,read,write,close", "--"};
  for (const std::string& word : skev_command(args))
    dry.command.push_back(word);
  dry.environment = asan_quiet_under_ptrace();
  run(dry);
  const std::optional<int> number =
      call_number(traced_calls(read_bytes(trace.path()).value_or("")), strike, path);
  if (!number) {
    ADD_FAILURE() << "the dry run made no " << strike.syscall << " number " << strike.call
                  << " on opening " << strike.opening << " of " << path;
    return std::nullopt;
  }
  prepare();
  Launch struck;
  struck.command = {
      "strace",
      "-f",
      "-qq",
      "-y",
      "-o",
      trace.path(),
      "-e",
      "trace=" + strike.syscall,
      "-e",
      "inject=" + strike.syscall + ":error=" + strike.error + ":when=" + std::to_string(*number),
      "--"};
  for (const std::string& word : skev_command(args))
    struck.command.push_back(word);
  struck.environment = asan_quiet_under_ptrace();
  Outcome outcome = run(struck);
  int injected = 0;
  for (const TracedCall& call : traced_calls(read_bytes(trace.path()).value_or(""))) {
    if (!call.injected) continue;
    ++injected;
    EXPECT_EQ(call.path, path) << "the injection struck another file";
  }
  EXPECT_EQ(injected, 1) << "exactly one call must have been struck";
  return outcome;
}

struct StruckCase {
  Strike strike;
  int error;         // 0: "File error"; -1: the run succeeds
  int step;          // the report's step
  int line;          // the report's line, or kAnyLine
  const char* left;  // skeved.inc afterwards
};

void run_struck_cases(const std::vector<StruckCase>& cases) {
  for (const StruckCase& c : cases) {
    SCOPED_TRACE(c.strike.syscall + " " + c.strike.file + " opening " +
                 std::to_string(c.strike.opening) + " call " + std::to_string(c.strike.call) + " " +
                 c.strike.error);
    ScratchDir scratch;
    const std::optional<Outcome> outcome =
        run_struck(kArgs, c.strike, [] { lay_out_standard(true); });
    if (!outcome) continue;
    if (c.error == 0) {
      expect_file_error(*outcome);
    } else if (c.error < 0) {
      EXPECT_EQ(outcome->status, 0);
      EXPECT_EQ(outcome->console, "");
    } else {
      expect_report(*outcome, c.error, c.step, c.line);
    }
    EXPECT_EQ(output(), c.left);
  }
}

// The openings in the standard run: s.pov twice (include list, marking);
// a.inc and b.inc once for the catalogue, then once for each write; skeved.inc
// for each write and each reread in turn (first write, reread, rewrite, ...).
TEST(FaultStruckCall, OpenRefusalsTakeTheirErrorNumbers) {
  SKIP_UNLESS_STRACE();
  std::vector<StruckCase> cases;
  // b.inc reopened for the first write: the include removed after the
  // catalogue pass (ENOENT), and every other refusal of that unguarded open.
  for (const auto& [error_name, number] : std::vector<std::pair<const char*, int>>{
           {"ENOENT", 53},
           {"ENOTDIR", 76},
           {"EACCES", 75},
           {"EPERM", 75},
           {"EISDIR", 75},
           {"EROFS", 70},
           {"ETXTBSY", 70},
           {"EMFILE", 67},
           {"ENFILE", 67},
           {"ENAMETOOLONG", 64},
           {"ELOOP", 64},
           {"EIO", 57},
           {"ENOMEM", 7},
       }) {
    cases.push_back({{"openat", "b.inc", 2, 1, error_name}, number, 6, 0, kBlockOfA});
  }
  // skeved.inc opened for the first write: the old file stays as it was.
  for (const auto& [error_name, number] : std::vector<std::pair<const char*, int>>{
           {"EACCES", 75},
           {"EPERM", 75},
           {"EROFS", 70},
           {"EMFILE", 67},
           {"ENFILE", 67},
           {"ENOSPC", 67},
           {"EDQUOT", 67},
           {"ENOENT", 76},
           {"ENOTDIR", 76},
       }) {
    cases.push_back({{"openat", "skeved.inc", 1, 1, error_name}, number, 6, 0, kOld});
  }
  // skeved.inc removed after it was written: the reread finds it gone.
  cases.push_back({{"openat", "skeved.inc", 2, 1, "ENOENT"}, 53, 7, 0, kFirstWrite});
  cases.push_back({{"openat", "skeved.inc", 2, 1, "EACCES"}, 75, 7, 0, kFirstWrite});
  cases.push_back({{"openat", "skeved.inc", 3, 1, "EMFILE"}, 67, 8, 0, kFirstWrite});
  cases.push_back({{"openat", "a.inc", 3, 1, "ENOENT"}, 53, 8, 0, ""});
  // The guarded opens: whatever the refusal, "File error" and nothing written.
  cases.push_back({{"openat", "s.pov", 1, 1, "EIO"}, 0, 0, 0, kOld});
  cases.push_back({{"openat", "a.inc", 1, 1, "EMFILE"}, 0, 0, 0, kOld});
  cases.push_back({{"openat", "b.inc", 1, 1, "EACCES"}, 0, 0, 0, kOld});
  cases.push_back({{"openat", "s.pov", 2, 1, "ENOENT"}, 0, 0, 0, kOld});
  run_struck_cases(cases);
}

TEST(FaultStruckCall, ReadWriteAndCloseFaults) {
  SKIP_UNLESS_STRACE();
  run_struck_cases({
      // A device failing under a read: 57 in every pass, and whatever else a
      // read can be refused with: 75.
      {{"read", "s.pov", 1, 1, "EIO"}, 57, 3, 0, kOld},
      {{"read", "a.inc", 1, 1, "EIO"}, 57, 4, 0, kOld},
      {{"read", "s.pov", 2, 1, "EIO"}, 57, 5, 0, kOld},
      {{"read", "b.inc", 2, 1, "EIO"}, 57, 6, 0, kBlockOfA},
      {{"read", "skeved.inc", 2, 1, "EIO"}, 57, 7, 0, kFirstWrite},
      {{"read", "a.inc", 1, 1, "EINVAL"}, 75, 4, 0, kOld},
      {{"read", "b.inc", 1, 1, "EACCES"}, 75, 4, 0, kOld},
      // Writing skeved.inc: a write fault is 25, a full disk or quota 61.
      {{"write", "skeved.inc", 1, 1, "EIO"}, 25, 6, kAnyLine, ""},
      {{"write", "skeved.inc", 1, 1, "ENOSPC"}, 61, 6, kAnyLine, ""},
      {{"write", "skeved.inc", 1, 1, "EDQUOT"}, 61, 6, kAnyLine, ""},
      {{"write", "skeved.inc", 1, 1, "EFBIG"}, 61, 6, kAnyLine, ""},
      {{"write", "skeved.inc", 1, 1, "EROFS"}, 70, 6, kAnyLine, ""},
      {{"write", "skeved.inc", 1, 1, "EACCES"}, 75, 6, kAnyLine, ""},
      {{"write", "skeved.inc", 3, 1, "EIO"}, 25, 8, kAnyLine, ""},
      {{"write", "skeved.inc", 3, 1, "ENOSPC"}, 61, 8, kAnyLine, ""},
      // A close that reports the failure of a delayed write (network and
      // quota file systems do): the bytes written before it stay.
      {{"close", "skeved.inc", 1, 1, "EIO"}, 25, 6, kAnyLine, kFirstWrite},
      {{"close", "skeved.inc", 1, 1, "EDQUOT"}, 61, 6, kAnyLine, kFirstWrite},
      // Closing a file that was only read loses nothing: the run goes on.
      {{"close", "a.inc", 1, 1, "EIO"}, -1, 0, 0, kComplete},
  });
}

// ---------------------------------------------------------------------------
// The longest line a text holds is 32,766 bytes read: one byte more is error
// 5. A line that long reaches skeved.inc only by being copied from an
// include, so the 32,766-byte include line is also read back from skeved.inc
// by the closure loop; a 32,767-byte line cannot reach skeved.inc at all,
// since reading it from the include fails first.

TEST(FaultLongLines, LongestLineIsReadWholeAndOneMoreIsFive) {
  SKIP_UNLESS_NATIVE();
  // Short lines before the long one make it straddle the reading buffer.
  std::string padding;
  while (padding.size() < 50000)
    padding += "// padding padding padding padding\r\n";
  for (const bool straddle : {false, true}) {
    for (const int length : {32766, 32767}) {
      const std::string before = straddle ? padding : "";
      // The scene's long line is an include directive whose name only
      // counts if the line is read whole: the closing quote is its last byte.
      {
        SCOPED_TRACE("scene line of " + std::to_string(length) + (straddle ? ", straddling" : ""));
        ScratchDir scratch;
        lay_out_standard(true);
        const std::string open = "#include \"";
        const std::string close = "a.inc\"";
        const std::string line =
            open + std::string(static_cast<std::size_t>(length) - open.size() - close.size(), ' ') +
            close;
        ASSERT_EQ(line.size(), static_cast<std::size_t>(length));
        write_bytes("s.pov", before + line + "\r\nobject { A }\r\n");
        const Outcome outcome = run_skev(kArgs);
        if (length == 32766) {
          EXPECT_EQ(outcome.status, 0);
          EXPECT_EQ(outcome.console, "");
          EXPECT_EQ(output(), kBlockOfA);
        } else {
          expect_report(outcome, 5, 3, kAnyLine);
          EXPECT_EQ(output(), kOld);
        }
      }
      // The include's long line is a declaration that the scene uses, so it
      // is copied to skeved.inc.
      {
        SCOPED_TRACE("include line of " + std::to_string(length) +
                     (straddle ? ", straddling" : ""));
        ScratchDir scratch;
        lay_out_standard(true);
        const std::string head = "#declare A = ";
        const std::string line =
            head + std::string(static_cast<std::size_t>(length) - head.size() - 1, 'v') + "}";
        write_bytes("a.inc", before + line + "\r\n\r\n#declare Z = 3\r\n");
        write_bytes("s.pov", "#include \"a.inc\"\r\nobject { A }\r\n");
        const Outcome outcome = run_skev(kArgs);
        if (length == 32766) {
          EXPECT_EQ(outcome.status, 0);
          EXPECT_EQ(outcome.console, "");
          EXPECT_TRUE(output() == line + "\r\n\r\n")
              << "skeved.inc holds " << output().size() << " bytes";
        } else {
          expect_report(outcome, 5, 4, kAnyLine);
          EXPECT_EQ(output(), kOld);
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Memory for texts exhausted under a lowered address-space limit: a catalogue
// of 990 names of 32,000 bytes each (no blank ends them, so each name is the
// rest of its line) needs some 64 MB, a small run a few.

TEST(FaultTextMemory, ACatalogueOfLongNamesExhaustsItAsFourteen) {
  SKIP_UNLESS_NATIVE();
#if defined(SKEV_TESTS_SANITIZED)
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space; an address-space "
                  "limit cannot be applied to the sanitized binary";
#else
  ScratchDir scratch;
  lay_out_standard(true);
  {
    std::string names;
    names.reserve(990 * 32020);
    for (int i = 0; i < 990; ++i) {
      char head[32];
      std::snprintf(head, sizeof head, "#declare N%04d", i);
      names += head;
      names.append(32000, 'x');
      names += "\r\n";
    }
    write_bytes("names.inc", names);
  }
  write_bytes("big.pov", "#include \"names.inc\"\r\nobject { N0001 }\r\n");
  // The smallest limit under which the standard run still succeeds.
  std::optional<rlim_t> chosen;
  for (const rlim_t megabytes : {16, 24, 32, 40}) {
    Launch control;
    control.command = skev_command(kArgs);
    control.address_space = megabytes << 20;
    if (run(control).status == 0 && output() == kComplete) {
      chosen = megabytes << 20;
      break;
    }
  }
  if (!chosen) GTEST_SKIP() << "the standard run does not succeed under a 40 MB address space";
  write_bytes("skeved.inc", kOld);
  Launch launch;
  launch.command = skev_command({"big.pov", "x.inc"});
  launch.address_space = chosen;
  const Outcome outcome = run(launch);
  expect_report(outcome, 14, 4, kAnyLine);
  EXPECT_EQ(output(), kOld);
#endif
}

// ---------------------------------------------------------------------------
// The interrupt key changes nothing.

bool ignores_interrupt(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigIgn:", 0) != 0) continue;
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return (mask >> (SIGINT - 1)) & 1u;
  }
  return false;
}

// Waits until the binary has set the interrupt key aside: before that, an
// interrupt would rightly end it.
bool wait_until_ignoring_interrupt(Child& child) {
  const Clock::time_point deadline = Clock::now() + kRunLimit;
  while (Clock::now() < deadline) {
    if (child.exited()) return false;
    if (ignores_interrupt(child.pid())) return true;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return false;
}

void interrupt(pid_t pid, int times) {
  for (int i = 0; i < times; ++i) {
    ::kill(pid, SIGINT);
    std::this_thread::sleep_for(milliseconds(5));
  }
}

class IgnoreBrokenPipes {
 public:
  IgnoreBrokenPipes() { previous_ = ::signal(SIGPIPE, SIG_IGN); }
  ~IgnoreBrokenPipes() { ::signal(SIGPIPE, previous_); }
  IgnoreBrokenPipes(const IgnoreBrokenPipes&) = delete;
  IgnoreBrokenPipes& operator=(const IgnoreBrokenPipes&) = delete;

 private:
  void (*previous_)(int);
};

// Opens the writing end of a FIFO once the child has opened it for reading.
int writer_for(const std::string& fifo, Child& child) {
  const Clock::time_point deadline = Clock::now() + kRunLimit;
  while (Clock::now() < deadline && !child.exited()) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::fcntl(fd, F_SETFL, 0);
      return fd;
    }
    if (errno != ENXIO) return -1;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return -1;
}

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

// The scene and the first include are FIFOs that the test feeds, so the
// interrupts land at known moments: while the binary waits in an open, in
// the middle of a file, and between passes. Each FIFO is replaced by a
// plain file before its writer closes, so every later pass reads the file.
TEST(FaultInterrupt, IgnoredWhileWaitingForItsFiles) {
  SKIP_UNLESS_NATIVE();
  ScratchDir scratch;
  lay_out_standard(true);
  IgnoreBrokenPipes no_sigpipe;
  for (const char* name : {"s.pov", "a.inc"}) {
    fs::remove(name);
    ASSERT_EQ(::mkfifo(name, 0644), 0);
  }
  Launch launch;
  launch.command = skev_command(kArgs);
  Child child(launch);
  ASSERT_TRUE(wait_until_ignoring_interrupt(child));
  struct Feed {
    const char* name;
    std::string bytes;
  };
  const std::string scene = kScene;
  const std::string include = kIncludeA;
  for (const Feed& feed : {Feed{"s.pov", scene}, Feed{"a.inc", include}}) {
    SCOPED_TRACE(feed.name);
    interrupt(child.pid(), 3);  // waiting in the open, or about to
    const int fd = writer_for(feed.name, child);
    ASSERT_GE(fd, 0) << "the binary never opened " << feed.name;
    interrupt(child.pid(), 3);  // waiting for the first bytes
    const std::size_t half = feed.bytes.size() / 2;
    EXPECT_TRUE(write_all(fd, feed.bytes.substr(0, half)));
    interrupt(child.pid(), 3);  // in the middle of a line
    EXPECT_TRUE(write_all(fd, feed.bytes.substr(half)));
    const std::string plain = std::string(feed.name) + ".plain";
    write_bytes(plain, feed.bytes);
    fs::rename(plain, feed.name);
    ::close(fd);
  }
  interrupt(child.pid(), 3);
  const Outcome outcome = child.finish();
  EXPECT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.console, "");
  EXPECT_EQ(output(), kComplete);
}

// A chain of declarations, each used only by the one before it, makes the
// closure loop go round once per link: a run long enough for a stream of
// interrupts to land in every pass.
TEST(FaultInterrupt, IgnoredThroughALongRun) {
  SKIP_UNLESS_NATIVE();
  ScratchDir scratch;
  std::string chain;
  for (int i = 0; i < 600; ++i) {
    chain += "#declare D" + std::to_string(i) + " = union { D" + std::to_string(i + 1) +
             " }\r\n  sphere { 0, 1 }\r\n\r\n";
  }
  write_bytes("chain.inc", chain);
  write_bytes("s.pov", "#include \"chain.inc\"\r\nobject { D0 }\r\n");
  const Outcome quiet = run_skev(kArgs);
  ASSERT_EQ(quiet.status, 0);
  const std::string complete = output();
  ASSERT_EQ(complete, chain);
  fs::remove("skeved.inc");

  Launch launch;
  launch.command = skev_command(kArgs);
  Child child(launch);
  ASSERT_TRUE(wait_until_ignoring_interrupt(child));
  int sent = 0;
  const Clock::time_point deadline = Clock::now() + kRunLimit;
  while (!child.exited() && Clock::now() < deadline) {
    ::kill(child.pid(), SIGINT);
    ++sent;
    std::this_thread::sleep_for(milliseconds(1));
  }
  const Outcome outcome = child.finish();
  EXPECT_EQ(outcome.status, 0) << "after " << sent << " interrupts";
  EXPECT_EQ(outcome.console, "");
  EXPECT_TRUE(output() == complete)
      << "skeved.inc holds " << output().size() << " of " << complete.size() << " bytes";
  RecordProperty("interrupts_sent", sent);
}

// ---------------------------------------------------------------------------
// A standard output whose reader has gone: writing the message fails, the
// run goes on to its proper end and skeved.inc loses nothing.

TEST(FaultClosedStdout, TheRunEndsAsItWouldHave) {
  SKIP_UNLESS_NATIVE();
  struct Case {
    const char* what;
    const char* scene;
    bool old_output;
    int status;
    const char* left;  // nullptr: no skeved.inc
  };
  const Case cases[] = {
      {"a run that succeeds", kScene, false, 0, kComplete},
      {"File error", "#include \"missing.inc\"\r\nobject { A }\r\n", false, 1, nullptr},
      {"the failure report", "#include \"a.inc\"\r\n#include \"skeved.inc\"\r\nobject { A }\r\n",
       true, 255, kBlockOfA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    lay_out_standard(c.old_output);
    write_bytes("s.pov", c.scene);
    Launch launch;
    launch.command = skev_command(kArgs);
    launch.stdout_reader_gone = true;
    const Outcome outcome = run(launch);
    EXPECT_EQ(outcome.status, c.status) << "128 + 13 is the broken-pipe signal";
    if (c.left == nullptr) {
      EXPECT_FALSE(fs::exists("skeved.inc"));
    } else {
      EXPECT_EQ(output(), c.left);
    }
  }
}

}  // namespace
}  // namespace skev::testing
