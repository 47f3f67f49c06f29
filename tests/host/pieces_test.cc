// Pieces run side by side end as a run of them in order would: each piece
// runs once, and of several failures the first piece's is the one raised.
#include "host/pieces.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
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

}  // namespace
}  // namespace skev
