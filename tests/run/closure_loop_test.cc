/*
 * Runs the whole program on small scenes and checks how the set of kept blocks grows until it is
 * closed. The scene marks the first declarations, skeved.inc is written from them, and each reread
 * of that file may mark further names and lead to a rewrite. The loop goes by the number of lines
 * in the output: it ends once a reread counts as many as the reread before it. The first reread
 * has nothing to be compared with, so even an empty output is written twice.
 */
#include "run/passes.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace skev {
namespace {

using testing::crlf;
using testing::read_bytes;
using testing::run_in_process;
using testing::ScratchDir;
using testing::write_bytes;

TEST(CloseOverReferences, PullsInWhatKeptBlocksUseAndStopsWhenTheCountHolds) {
  const struct {
    const char* what;
    std::vector<std::string> scene;
    std::vector<std::string> include;
    std::vector<std::string> output;
    // Three levels come to five writes: D alone, then C, B and A joining one per rewrite, then the
    // same four lines again, whose equal count ends the loop. DarkRed needs just three, because
    // the one line that names it marks Red as well: the first "Red" in that line is followed by a
    // blank.
    int writes;  // the first write, then one per iteration that found growth
  } cases[] = {
      {"Gold uses Yellow",
       {"#include \"colors.inc\"", "color Gold"},
       {"#declare Yellow = color rgb <1,1,0>;", "", "#declare Gold = color Yellow", "",
        "#declare Red = 1"},
       {"#declare Yellow = color rgb <1,1,0>;", "", "#declare Gold = color Yellow", ""},
       3},
      {"nothing referenced", {"#include \"colors.inc\""}, {"#declare Red = 1"}, {}, 2},
      {"three levels of indirect use",
       {"#include \"colors.inc\"", "object { D }"},
       {"#declare A = 1", "#declare B = A", "#declare C = B", "#declare D = C", "#declare E = 1"},
       {"#declare A = 1", "#declare B = A", "#declare C = B", "#declare D = C"},
       5},
      {"a kept block naming itself",
       {"#include \"colors.inc\"", "S"},
       {"#declare S = S"},
       {"#declare S = S"},
       2},
      {"DarkRed pulls in Red",
       {"#include \"colors.inc\"", "X"},
       {"#declare Red = 1", "#declare X = DarkRed ", "#declare DarkRed = 2"},
       {"#declare Red = 1", "#declare X = DarkRed ", "#declare DarkRed = 2"},
       3},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    write_bytes("scene.pov", crlf(c.scene));
    write_bytes("colors.inc", crlf(c.include));
    const auto run = run_in_process({"scene.pov", "x.inc"});
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(run.console, "") << c.what;
    EXPECT_EQ(read_bytes("skeved.inc"), crlf(c.output)) << c.what;
    // Each write is followed by a reread, and the run ends on a reread.
    std::vector<std::string> expected = {"read scene.pov", "read colors.inc", "read scene.pov"};
    for (int write = 0; write < c.writes; ++write) {
      expected.insert(expected.end(), {"write skeved.inc", "read colors.inc", "read skeved.inc"});
    }
    EXPECT_EQ(run.opened, expected) << c.what;
  }
}

TEST(CloseOverReferences, CountsLinesPastSixteenBits) {
  // 70,000 lines: a 16-bit count would wrap and could stop the loop early or
  // never; the run must end normally with the whole block.
  ScratchDir dir;
  std::vector<std::string> block = {"#declare Mesh = mesh {"};
  for (int i = 0; i < 70000; ++i)
    block.push_back("  <" + std::to_string(i) + ",0,0>");
  block.push_back("  Tex ");
  block.push_back("}");
  block.push_back("");
  block.push_back("#declare Tex = texture { }");
  write_bytes("scene.pov", crlf({"#include \"mesh.inc\"", "object { Mesh }"}));
  write_bytes("mesh.inc", crlf(block));
  const auto run = run_in_process({"scene.pov", "x.inc"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_bytes("skeved.inc"), crlf(block));
}

}  // namespace
}  // namespace skev
