/*
 * Checks which lines of an include file are copied for a given list of referenced names, and how a
 * walk over its blocks hands them out. The table test gives kept_lines an include and the names,
 * then compares the resulting lines in order. The second test drives for_each_block_line itself
 * over a LineSource: one callback is asked at a declaration line, the other receives the lines of
 * the block. Both work on lines held in memory, so no file is involved.
 */
#include "output/block_copier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "block_source.h"

namespace skev {
namespace {

using Lines = std::vector<std::string>;
using testing::kept_lines;

TEST(BlockRule, KeepsReferencedBlocksWhole) {
  const struct {
    const char* what;
    Lines include;
    Lines referenced;
    // The empty line that closes a block belongs to it, so it is expected here too.
    Lines output;
  } cases[] = {
      {"declarations without empty lines",
       {"#declare A = 1", "#declare B = 2", "#declare C = 3"},
       {"A", "C"},
       {"#declare A = 1", "#declare C = 3"}},
      {"a block up to and including its empty line",
       {"#declare A = texture {", "  pigment { Red }", "}", "", "#declare B = 1"},
       {"A"},
       {"#declare A = texture {", "  pigment { Red }", "}", ""}},
      {"a block running to the end of the file",
       {"// header", "#declare A = union {", "  box { 0, 1 }", "}"},
       {"A"},
       {"#declare A = union {", "  box { 0, 1 }", "}"}},
      {"a line of blanks does not end a block",
       {"#declare A = 1", "   ", "more", "", "after"},
       {"A"},
       {"#declare A = 1", "   ", "more", ""}},
      {"#declare in a comment ends the block and is examined",
       {"#declare A = union {", "  // like #declare B", "  box { 0, 1 }", "}"},
       {"A"},
       {"#declare A = union {"}},
      {"... and copied when its name is referenced",
       {"#declare A = union {", "  // like #declare B", "  box { 0, 1 }", "}"},
       {"A", "B"},
       {"#declare A = union {", "  // like #declare B", "  box { 0, 1 }", "}"}},
      {"a block is copied once however many entries bear its name",
       {"#declare A = 1", "", "#declare A = 2", ""},
       {"A"},
       {"#declare A = 1", "", "#declare A = 2", ""}},
      {"the empty name",
       {"#declare  = 1", "x", "", "#declare B = 1"},
       {""},
       {"#declare  = 1", "x", ""}},
      {"nothing referenced", {"#declare A = 1", ""}, {}, {}},
      {"text between blocks is left out",
       {"#version 3.7;", "#declare A = 1", "", "camera { }", "#declare B = 1", ""},
       {"A", "B"},
       {"#declare A = 1", "", "#declare B = 1", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kept_lines(c.include, c.referenced), c.output) << c.what;
  }
}

TEST(BlockRule, EveryDeclarationLineStartsOneBlock) {
  // As skev-report lays out blocks: each is asked for once, from its
  // declaration line, and gets its lines in order.
  const Lines include = {"x", "#declare A = 1", "a", "", "y", "#declare B = 2", "#declare C = 3",
                         "c"};
  testing::LineSource source(include);
  std::vector<Lines> blocks;
  // The walk calls the first callback before it passes on the block's lines, starting with the
  // declaration line itself.
  for_each_block_line(
      source,
      [&](TextView line, Position at) {
        EXPECT_EQ(at, find_from(1, line, "#declare"));
        // The element must exist before the line callback runs, since that callback appends to
        // blocks.back().
        blocks.emplace_back();
        return true;
      },
      [&](TextView line) { blocks.back().emplace_back(line); });
  // "x" stands before the first declaration and "y" after the empty line that closed A's block, so
  // neither appears. B's block is one line because C's declaration ends it.
  EXPECT_EQ(blocks, (std::vector<Lines>{
                        {"#declare A = 1", "a", ""}, {"#declare B = 2"}, {"#declare C = 3", "c"}}));
}

}  // namespace
}  // namespace skev
