// Pieces run side by side end as a run of them in order would: each piece
// runs once, and of several failures the first piece's is the one raised,
// also when the threads kept between calls are asked again, from a piece
// or from several threads at once.
#include "host/pieces.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace skev {
namespace {

TEST(Pieces, EachRunsOnceAndTheFirstFailureIsRaised) {
  EXPECT_GE(usable_cpus(), 1u);
  EXPECT_GE(pieces_for_cpus(), 1u);
  const struct {
    std::size_t count;
    unsigned threads;  // 0: one for each usable CPU
    std::vector<std::size_t> failing;
    std::string raised;  // empty: none
  } cases[] = {
      {0, 0, {}, ""},
      {1, 0, {}, ""},
      {2, 0, {}, ""},
      {16, 0, {}, ""},
      {16, 1, {}, ""},
      {40, 3, {}, ""},
      {1, 0, {0}, "0"},
      {5, 0, {4}, "4"},
      {5, 0, {2, 4}, "2"},
      {5, 2, {0, 3}, "0"},
      {8, 0, {7, 1}, "1"},
      {8, 1, {7, 1}, "1"},
      {8, 8, {0, 1, 2, 3, 4, 5, 6, 7}, "0"},
      {30, 4, {29, 17}, "17"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << " pieces on " << c.threads << " threads");
    std::vector<int> runs(c.count, 0);
    std::string raised;
    try {
      run_pieces(
          c.count,
          [&](std::size_t i) {
            ++runs[i];
            for (std::size_t failing : c.failing)
              if (failing == i) throw std::runtime_error(std::to_string(i));
          },
          c.threads);
    } catch (const std::runtime_error& error) {
      raised = error.what();
    }
    EXPECT_EQ(raised, c.raised);
    EXPECT_EQ(runs, std::vector<int>(c.count, 1));
  }
}

// The threads stay between calls: a piece that runs pieces of its own, and
// calls made from several threads at once, find them at work and do their
// pieces on threads of their own, with the same outcome.
TEST(Pieces, CallsWithinPiecesAndFromSeveralThreadsEachEndAsInOrder) {
  for (int round = 0; round < 50; ++round) {
    std::vector<std::vector<int>> runs(8, std::vector<int>(8, 0));
    std::string raised;
    try {
      run_pieces(8, [&](std::size_t i) {
        run_pieces(8, [&](std::size_t j) {
          ++runs[i][j];
          if (i >= 5 && j == 6 - i % 2)
            throw std::runtime_error(std::to_string(i) + "." + std::to_string(j));
        });
      });
    } catch (const std::runtime_error& error) {
      raised = error.what();
    }
    EXPECT_EQ(raised, "5.5");
    EXPECT_EQ(runs, std::vector<std::vector<int>>(8, std::vector<int>(8, 1)));
  }

  std::vector<std::vector<int>> sums(4);
  std::vector<std::thread> callers;
  for (std::size_t t = 0; t < sums.size(); ++t) {
    callers.emplace_back([&sums, t] {
      for (int round = 0; round < 50; ++round) {
        std::vector<int> got(64, 0);
        run_pieces(got.size(), [&](std::size_t i) { got[i] = static_cast<int>(i * t); });
        int sum = 0;
        for (int v : got)
          sum += v;
        sums[t].push_back(sum);
      }
    });
  }
  for (std::thread& caller : callers)
    caller.join();
  for (std::size_t t = 0; t < sums.size(); ++t)
    EXPECT_EQ(sums[t], std::vector<int>(50, static_cast<int>(63 * 64 / 2 * t))) << "caller " << t;
}

}  // namespace
}  // namespace skev
