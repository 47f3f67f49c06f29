// Running the programs under test as child processes: timed runs, and
// untimed runs held at their exit to read their peak memory and I/O.
#ifndef SKEV_BENCH_PROCESSES_H_
#define SKEV_BENCH_PROCESSES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench_common.h"

namespace skev_bench {

struct ChildRun {
  double seconds = 0;
  int status = -1;  // exit status, or -1 when it did not exit normally
};

// A timed run: started in `dir` with standard input from /dev/null and
// standard output to a new console.out there. The files named in `fresh`
// are removed first, untimed, for the run to create anew.
ChildRun run_child(const std::vector<std::string>& args, const fs::path& dir,
                   const std::vector<std::string>& fresh = {});

// What the kernel knows of a process just before it ends.
struct Observed {
  int status = -1;
  bool stopped_at_exit = false;
  long peak_rss_kib = 0;  // VmHWM: the high-water mark of its own memory image
  std::uint64_t rchar = 0, wchar = 0, syscr = 0, syscw = 0;  // from /proc/PID/io
  bool have_io = false;
};

// An untimed run like run_child's, under ptrace, stopped at its exit to read
// its peak memory and its I/O counts.
Observed observe_child(const std::vector<std::string>& args, const fs::path& dir);

// FNV-1a hash and size of a file's bytes; nullopt when it cannot be read.
std::optional<std::pair<std::uint64_t, std::uint64_t>> hash_file(const fs::path& path);

double median(std::vector<double> values);

// The first bytes of what a child wrote to console.out in `dir`.
std::string console_of(const fs::path& dir);

}  // namespace skev_bench

#endif  // SKEV_BENCH_PROCESSES_H_
