// Where a line's block is found among its file's blocks, against a table of
// every line's block made the plain way.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "report/replay.h"

namespace skev::report {
namespace {

TEST(LineIndex, FindsEachLinesBlockAsATableOfEveryLineDoes) {
  std::mt19937 random(3);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    // Files (the scene, 0, holds none) with blocks of one line or many,
    // side by side or with lines outside them between, and files with none.
    const std::size_t files = 1 + random() % 5;
    std::vector<Block> blocks;
    std::vector<std::vector<int>> table(files);
    for (std::size_t f = 1; f < files; ++f) {
      int line = 1;
      const int count = static_cast<int>(random() % 6);
      for (int b = 0; b < count; ++b) {
        line += static_cast<int>(random() % 3);  // lines outside every block
        const int last = line + static_cast<int>(random() % 4);
        blocks.push_back({static_cast<int>(f), line, last});
        line = last + 1;
      }
      table[f].assign(static_cast<std::size_t>(line + 2), -1);
      for (std::size_t b = 0; b < blocks.size(); ++b) {
        if (blocks[b].file != static_cast<int>(f)) continue;
        for (int n = blocks[b].first; n <= blocks[b].last; ++n)
          table[f][static_cast<std::size_t>(n - 1)] = static_cast<int>(b);
      }
    }
    LineIndex index;
    index.set_blocks(blocks, files);
    for (std::size_t f = 1; f < files; ++f) {
      for (std::size_t n = 1; n <= table[f].size(); ++n)
        ASSERT_EQ(index.block_of(static_cast<int>(f), static_cast<int>(n)), table[f][n - 1])
            << "file " << f << " line " << n;
    }
  }
}

}  // namespace
}  // namespace skev::report
