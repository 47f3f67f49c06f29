// What every part of the benchmark shares: its namespace and how it gives up.
#ifndef SKEV_BENCH_BENCH_COMMON_H_
#define SKEV_BENCH_BENCH_COMMON_H_

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace skev_bench {

namespace fs = std::filesystem;

[[noreturn]] inline void fatal(const std::string& message) {
  std::fprintf(stderr, "skev_bench: %s\n", message.c_str());
  std::exit(1);
}

}  // namespace skev_bench

#endif  // SKEV_BENCH_BENCH_COMMON_H_
