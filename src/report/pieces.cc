#include "report/pieces.h"

#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace skev::report {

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

void run_pieces(std::size_t count, const std::function<void(std::size_t)>& piece) {
  if (count == 0) return;
  // Each piece's failure stays with it until every thread is joined: the
  // join is what hands it, and the piece's results, to this thread.
  std::vector<std::exception_ptr> failures(count);
  const auto run = [&](std::size_t i) noexcept {
    try {
      piece(i);
    } catch (...) {
      failures[i] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  std::vector<std::size_t> here;  // pieces no thread could be started for
  threads.reserve(count - 1);
  here.reserve(count - 1);
  for (std::size_t i = 1; i < count; ++i) {
    try {
      threads.emplace_back(run, i);
    } catch (const std::system_error&) {
      here.push_back(i);
    }
  }
  run(0);
  for (std::size_t i : here)
    run(i);
  for (std::thread& thread : threads)
    thread.join();
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

}  // namespace skev::report
