// Independent pieces of one job run side by side on the CPUs the process may
// use, with the same outcome as running them one after the other on the
// calling thread: each piece writes only its own results, and the failure a
// run in order would have met first is the one raised.
#ifndef SKEV_REPORT_PIECES_H_
#define SKEV_REPORT_PIECES_H_

#include <cstddef>
#include <functional>

namespace skev::report {

// The bytes of a file that a piece of work read side by side should have at
// least: reading them takes milliseconds, many times what starting a thread
// costs.
inline constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

// The CPUs this process may run on (its affinity mask where the system has
// one), at least 1.
unsigned usable_cpus();

// Runs `piece(i)` for every i below `count`: piece 0 on the calling thread,
// each other on a thread of its own, or on the calling thread after piece 0
// when no thread can be started. Returns once every piece has ended; their
// results are then the caller's to read. When pieces fail, the failure of
// the lowest-numbered one is raised, as running them in order would have.
void run_pieces(std::size_t count, const std::function<void(std::size_t)>& piece);

}  // namespace skev::report

#endif  // SKEV_REPORT_PIECES_H_
