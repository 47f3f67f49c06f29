#include "host/pieces.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <pthread.h>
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

namespace {

// One call's pieces, shared by the threads that take part in it.
struct Job {
  std::size_t count = 0;
  const std::function<void(std::size_t)>* piece = nullptr;
  std::vector<std::exception_ptr> failures;
  std::atomic<std::size_t> next{0};  // only counts: what it hands out is handed back under the lock

  void run() noexcept {
    for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
         i = next.fetch_add(1, std::memory_order_relaxed)) {
      try {
        (*piece)(i);
      } catch (...) {
        failures[i] = std::current_exception();
      }
    }
  }
};

// The threads started for the first big job stay for the rest of the run and
// wait, asleep, for the next: a process makes several such calls, and
// starting a thread (its stack mapped, then given back) costs the calling
// thread more than waking one. The crew is never taken down: the process's
// exit ends its threads, where joining them at exit cost each one's stack
// given back and the other CPUs' address caches flushed for it.
class Crew {
 public:
  // Runs `job` on the calling thread and up to `helpers` of the crew; false,
  // with nothing run, when the crew is already at work (a piece that itself
  // runs pieces, or another thread's call).
  bool run(Job& job, std::size_t helpers) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (busy_) return false;
    busy_ = true;
    while (members_.size() < helpers) {
      try {
        members_.emplace_back([this] { serve(); });
        keep_to_one_cpu(members_.back(), members_.size());
      } catch (...) {
        // No thread, or no memory for its state: those there and this one
        // take every piece.
        break;
      }
    }
    job_ = &job;
    const std::size_t seats = std::min(helpers, members_.size());
    seats_ = seats;
    ++generation_;
    lock.unlock();
    if (seats > 0) wake_.notify_all();
    job.run();
    lock.lock();
    // Every piece is taken: no one else joins, and those that did hand their
    // results over under the lock when they leave.
    seats_ = 0;
    done_.wait(lock, [this] { return working_ == 0; });
    job_ = nullptr;
    busy_ = false;
    return true;
  }

 private:
  // Keeps the `number`th helper (from 1) on a CPU of its own, the CPUs
  // allowed taken in turn from the one after the caller's. Woken where the
  // scheduler chose, the helpers of a job were put on the same few CPUs and
  // their wake-ups waited on one another there: about a quarter of a
  // millisecond of the caller's time for each job on the big scene. A helper
  // held up on its CPU by other work only takes no pieces meanwhile.
  static void keep_to_one_cpu(std::thread& helper, std::size_t number) {
#if defined(__linux__)
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    std::vector<int> others;
    const int here = sched_getcpu();
    for (int cpu = here + 1; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &allowed)) others.push_back(cpu);
    for (int cpu = 0; cpu < here; ++cpu)
      if (CPU_ISSET(cpu, &allowed)) others.push_back(cpu);
    if (others.empty()) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(others[(number - 1) % others.size()], &one);
    // Where this fails the helper runs wherever the scheduler puts it.
    pthread_setaffinity_np(helper.native_handle(), sizeof one, &one);
#else
    (void)helper;
    (void)number;
#endif
  }

  void serve() {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return generation_ != seen; });
      seen = generation_;
      if (seats_ == 0) continue;
      --seats_;
      ++working_;
      Job* job = job_;
      lock.unlock();
      job->run();
      lock.lock();
      if (--working_ == 0) done_.notify_one();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;  // a new job
  std::condition_variable done_;  // the last helper left the job
  std::vector<std::thread> members_;
  Job* job_ = nullptr;
  std::uint64_t generation_ = 0;  // counts jobs, so that each helper takes part in one once
  std::size_t seats_ = 0;         // helpers that may still join the job
  std::size_t working_ = 0;       // helpers in the job
  bool busy_ = false;
};

// A call made while the crew is at work (skev-report reads a scene's names
// beside its replay, and both run pieces) gets threads of its own for its
// length, so that it does not go at one thread's pace.
void run_on_new_threads(Job& job, std::size_t helpers) {
  std::vector<std::thread> started;
  started.reserve(helpers);
  for (std::size_t t = 0; t < helpers; ++t) {
    try {
      started.emplace_back([&job] { job.run(); });
    } catch (...) {
      break;  // those started and this one take every piece
    }
  }
  job.run();
  for (std::thread& thread : started)
    thread.join();
}

}  // namespace

void run_pieces(std::size_t count, const std::function<void(std::size_t)>& piece,
                unsigned threads) {
  if (count == 0) return;
  Job job;
  job.count = count;
  job.piece = &piece;
  job.failures.resize(count);
  const std::size_t wanted = std::min<std::size_t>(count, threads != 0 ? threads : usable_cpus());
  if (wanted < 2) {
    job.run();
  } else {
    static Crew& crew = *new Crew;
    if (!crew.run(job, wanted - 1)) run_on_new_threads(job, wanted - 1);
  }
  for (const std::exception_ptr& failure : job.failures)
    if (failure) std::rethrow_exception(failure);
}

}  // namespace skev
