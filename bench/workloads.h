// The benchmark's workloads: deterministic generated scenes and includes,
// laid out in a scratch directory with what a run of skev must produce and
// the plan of the bytes its passes move (floor.plan, for the floor).
#ifndef SKEV_BENCH_WORKLOADS_H_
#define SKEV_BENCH_WORKLOADS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_common.h"

namespace skev_bench {

struct Range {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  int level = 0;
};

std::uint64_t fnv1a(std::uint64_t hash, const char* data, std::size_t size);
constexpr std::uint64_t kFnvBasis = 0xcbf29ce484222325ULL;

struct Workload {
  std::string title;
  std::string dir;
  std::string scene;
  std::vector<std::string> includes;
  bool compare_straightforward = false;
  int levels = 0;
  std::vector<std::vector<Range>> ranges;
  std::uint64_t scene_bytes = 0;
  std::uint64_t include_bytes = 0;
  std::vector<std::uint64_t> stage_bytes;  // the output with levels 0..k copied
  std::vector<std::uint64_t> stage_lines;
  std::uint64_t output_hash = kFnvBasis;

  // The first write, one rewrite per level of indirect use, and the rewrite
  // after which a reading finds nothing new; each is read back once.
  int writes() const { return levels + 2; }
  std::uint64_t stage(int write) const { return stage_bytes[std::min(write, levels)]; }
  std::uint64_t output_bytes() const { return stage_bytes[levels]; }
  std::uint64_t bytes_written() const {
    std::uint64_t sum = 0;
    for (int w = 0; w < writes(); ++w)
      sum += stage(w);
    return sum;
  }
  std::uint64_t bytes_read() const {
    return 2 * scene_bytes + include_bytes * (1 + static_cast<std::uint64_t>(writes())) +
           bytes_written();
  }
};

// The three workloads of the table, and the big mesh with `factor` times
// its vertex lines (the scaling row); each in its own directory of `root`.
Workload big_scene(const fs::path& root);
Workload big_mesh(const fs::path& root);
Workload typical(const fs::path& root);
Workload scaled_mesh(const fs::path& root, int factor);

void write_file(const fs::path& path, const std::string& bytes);

}  // namespace skev_bench

#endif  // SKEV_BENCH_WORKLOADS_H_
