#include "output/block_copier.h"

#include <gtest/gtest.h>

#include "failure/run_failure.h"
#include "run/passes.h"
#include "run/run_state.h"
#include "test_support.h"

namespace skev {
namespace {

using testing::crlf;
using testing::error_of;
using testing::read_bytes;
using testing::ScratchDir;
using testing::TestHost;
using testing::write_bytes;
using Lines = std::vector<std::string>;

// Writes skeved.inc from one include file with `referenced` marked.
std::optional<std::string> copied(const Lines& include, const Lines& referenced) {
  ScratchDir dir;
  write_bytes("a.inc", crlf(include));
  TestHost host({});
  RunState state(host, 16);  // a small buffer makes lines straddle refills
  state.includes.names[0] = "A.INC";
  state.includes.count = 1;
  for (const auto& line : include) {
    const Position p = find_from(1, line, "#declare");
    if (p != 0) state.catalogue.add(declared_name_of(line, p));
  }
  for (const auto& name : referenced)
    state.catalogue.set_referenced(state.catalogue.id_of(name));
  write_pruned_include(state);
  EXPECT_FALSE(state.channels.channel(1).is_open());
  EXPECT_FALSE(state.channels.channel(2).is_open());
  return read_bytes("skeved.inc");
}

TEST(WritePrunedInclude, CopiesReferencedBlocksWhole) {
  const struct {
    const char* what;
    Lines include;
    Lines referenced;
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
    EXPECT_EQ(copied(c.include, c.referenced), crlf(c.output)) << c.what;
  }
}

TEST(WritePrunedInclude, FilesListedTwiceAreCopiedTwice) {
  ScratchDir dir;
  write_bytes("a.inc", crlf({"#declare A = 1", ""}));
  write_bytes("b.inc", crlf({"#declare A = 2", ""}));
  TestHost host({});
  RunState state(host);
  for (const char* name : {"A.INC", "B.INC", "A.INC"})
    state.includes.names[state.includes.count++] = name;
  state.catalogue.add("A");
  state.catalogue.add("A");
  state.catalogue.add("A");
  state.catalogue.set_referenced(state.catalogue.id_of("A"));
  write_pruned_include(state);
  EXPECT_EQ(read_bytes("skeved.inc"),
            crlf({"#declare A = 1", "", "#declare A = 2", "", "#declare A = 1", ""}));
}

TEST(WritePrunedInclude, AnIncludeThatIsTheOutputItselfIsFailure55) {
  ScratchDir dir;
  write_bytes("a.inc", crlf({"#declare A = 1"}));
  write_bytes("skeved.inc", crlf({"#declare A = 0"}));
  TestHost host({});
  RunState state(host);
  state.includes.names[state.includes.count++] = "A.INC";
  state.includes.names[state.includes.count++] = "SKEVED.INC";
  state.catalogue.add("A");
  state.catalogue.set_referenced(0);
  EXPECT_EQ(error_of([&] { write_pruned_include(state); }), kChannelInUse)
      << "skeved.inc was read while it was being written";
  state.channels.close_all_quietly();
  EXPECT_EQ(read_bytes("skeved.inc"), crlf({"#declare A = 1"}));
}

}  // namespace
}  // namespace skev
