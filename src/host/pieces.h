// Independent pieces of one job run side by side on the CPUs the process may
// use, with the same outcome as running them one after the other on the
// calling thread: each piece writes only its own results, and the failure a
// run in order would have met first is the one raised.
#ifndef SKEV_HOST_PIECES_H_
#define SKEV_HOST_PIECES_H_

#include <cstddef>
#include <functional>

namespace skev {

// The bytes of a file that a piece of work read side by side should have at
// least: reading them takes a millisecond or so, many times what starting a
// thread or taking a piece costs.
inline constexpr std::size_t kPieceBytes = std::size_t{1} << 18;

// The CPUs this process may run on (its affinity mask where the system has
// one), at least 1.
unsigned usable_cpus();

// How many pieces a big job is cut into: four for each usable CPU, so that
// a thread held up by the machine's other work leaves its share to the
// others; one when there is a single CPU, which then does it all at once.
std::size_t pieces_for_cpus();

// Runs `piece(i)` for every i below `count` on up to `threads` threads (0:
// one for each usable CPU), the calling thread one of them, each taking the
// next piece not yet taken, so that a thread held up elsewhere delays only
// the pieces it holds; when no other thread can be started, the calling
// thread runs them all. Returns once every piece has ended; their results
// are then the caller's to read. When pieces fail, the failure of the
// lowest-numbered one is raised, as running them in order would have.
// The threads started for a call stay, asleep, for the calls after it.
void run_pieces(std::size_t count, const std::function<void(std::size_t)>& piece,
                unsigned threads = 0);

}  // namespace skev

#endif  // SKEV_HOST_PIECES_H_
