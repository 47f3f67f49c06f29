#include "processes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "workloads.h"

extern char** environ;

namespace skev_bench {

namespace {

double now_seconds() {
  timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::vector<char*> argv_of(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

// A timed run: started in `dir` with standard input from /dev/null and
// standard output to console.out there.
ChildRun run_child(const std::vector<std::string>& args, const fs::path& dir,
                   const std::vector<std::string>& fresh) {
  // Emptying the last run's output would be timed with this run: on ext4 it
  // waits for the write-back that closing the emptied file started, which
  // grows with the output and comes and goes with the machine's dirty pages.
  // A user's run writes a file anew; so does each timed run here.
  std::error_code ignored;
  fs::remove(dir / "console.out", ignored);
  for (const std::string& name : fresh)
    fs::remove(dir / name, ignored);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "console.out", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  std::vector<char*> argv = argv_of(args);
  ChildRun run;
  pid_t pid;
  const double start = now_seconds();
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) fatal("cannot start " + args[0] + ": " + std::strerror(spawned));
  int status = 0;
  while (::waitpid(pid, &status, 0) != pid) {
    if (errno != EINTR) fatal("waitpid failed");
  }
  run.seconds = now_seconds() - start;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

namespace {

// Fields "Key: value" of a /proc file, for the keys asked for.
int read_proc_fields(const std::string& path,
                     std::initializer_list<std::pair<const char*, std::uint64_t*>> wanted) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return 0;
  int found = 0;
  char text[256];
  while (std::fgets(text, sizeof text, file) != nullptr) {
    for (const auto& [key, field] : wanted) {
      const std::size_t n = std::strlen(key);
      if (std::strncmp(text, key, n) == 0 && text[n] == ':') {
        *field = std::strtoull(text + n + 1, nullptr, 10);
        ++found;
      }
    }
  }
  std::fclose(file);
  return found;
}

}  // namespace

// An untimed run under ptrace, stopped at its exit to read its peak memory
// and its I/O counts. wait4's ru_maxrss cannot serve here: it keeps the
// high-water mark of the image the child had before exec, which is a copy
// of this (much larger) program.
Observed observe_child(const std::vector<std::string>& args, const fs::path& dir) {
  std::vector<char*> argv = argv_of(args);
  const pid_t pid = ::fork();
  if (pid < 0) fatal("fork failed");
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    if (::chdir(dir.c_str()) != 0 || in < 0) ::_exit(126);
    const int out = ::open("console.out", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::close(in);
    ::close(out);
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  Observed seen;
  int status = 0;
  bool first_stop = true;
  for (;;) {
    if (::waitpid(pid, &status, 0) != pid) {
      if (errno == EINTR) continue;
      fatal("waitpid failed");
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (!WIFSTOPPED(status)) continue;
    int deliver = 0;
    if (first_stop && WSTOPSIG(status) == SIGTRAP) {
      // Stopped after exec: from here on, stop once more at the exit.
      first_stop = false;
      ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
               reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
    } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      const std::string proc = "/proc/" + std::to_string(pid);
      std::uint64_t hwm = 0;
      seen.stopped_at_exit = read_proc_fields(proc + "/status", {{"VmHWM", &hwm}}) == 1;
      seen.peak_rss_kib = static_cast<long>(hwm);
      seen.have_io = read_proc_fields(proc + "/io", {{"rchar", &seen.rchar},
                                                     {"wchar", &seen.wchar},
                                                     {"syscr", &seen.syscr},
                                                     {"syscw", &seen.syscw}}) == 4;
    } else {
      deliver = WSTOPSIG(status);
    }
    ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
  }
  seen.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return seen;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> hash_file(const fs::path& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  std::vector<char> buffer(1 << 20);
  std::uint64_t hash = kFnvBasis;
  std::uint64_t size = 0;
  std::size_t got;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
    hash = fnv1a(hash, buffer.data(), got);
    size += got;
  }
  std::fclose(file);
  return std::make_pair(hash, size);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string console_of(const fs::path& dir) {
  std::string text;
  if (FILE* file = std::fopen((dir / "console.out").c_str(), "rb")) {
    char buffer[512];
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
    text.assign(buffer, got);
    std::fclose(file);
  }
  return text;
}

}  // namespace skev_bench
