// The I/O floors that the benchmark holds the programs to, each run as the
// benchmark again (a child process, as the programs are) in a workload's
// directory, moving bytes with plain streaming calls and nothing else.
#ifndef SKEV_BENCH_FLOOR_H_
#define SKEV_BENCH_FLOOR_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace skev_bench {

// The size of the floors' read and write calls.
extern std::size_t kFloorChunk;

// skev's floor (`--floor`): reads and writes what skev's passes read and
// write, in the same order, as floor.plan gives them: the scene, each
// include (catalogue), the scene again, then per writing pass every include
// while the output (floor.out) is written with the blocks copied so far, and
// the output read back.
int run_floor();

// A one-pass program's floor (`--floor-once BYTES FILE...`): reads each file
// once, then writes BYTES bytes to floor-once.out.
int run_once_floor(std::uint64_t output_bytes, const std::vector<std::string>& inputs);

}  // namespace skev_bench

#endif  // SKEV_BENCH_FLOOR_H_
