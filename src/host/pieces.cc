#include "host/pieces.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace skev {

unsigned usable_cpus() {
#if defined(__linux__)
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    return count > 0 ? static_cast<unsigned>(count) : 1;
  }
#endif
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}

std::size_t pieces_for_cpus() {
  const unsigned cpus = usable_cpus();
  return cpus < 2 ? 1 : 4 * std::size_t{cpus};
}

void run_pieces(std::size_t count, const std::function<void(std::size_t)>& piece,
                unsigned threads) {
  if (count == 0) return;
  // Each piece's failure stays with it until every thread is joined: the
  // join is what hands it, and the piece's results, to this thread.
  std::vector<std::exception_ptr> failures(count);
  std::atomic<std::size_t> next{0};  // only counts: what it hands out is handed back by the join
  const auto run = [&]() noexcept {
    for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
         i = next.fetch_add(1, std::memory_order_relaxed)) {
      try {
        piece(i);
      } catch (...) {
        failures[i] = std::current_exception();
      }
    }
  };
  const std::size_t wanted = std::min<std::size_t>(count, threads != 0 ? threads : usable_cpus());
  std::vector<std::thread> helpers;
  helpers.reserve(wanted - 1);
  for (std::size_t t = 1; t < wanted; ++t) {
    try {
      helpers.emplace_back(run);
    } catch (...) {
      // No thread, or no memory for its state: the threads started and this
      // one take every piece (those started must be joined in any case).
      break;
    }
  }
  run();
  for (std::thread& helper : helpers)
    helper.join();
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

}  // namespace skev
