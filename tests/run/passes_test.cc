// The passes of a run, each on its own: what they read, in what order, what
// they fill, and where they stop.
#include "run/passes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "block_source.h"
#include "failure/run_failure.h"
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

// Names go in as they are met, in upper case and with no check for earlier ones, so B.INC takes
// places 0 and 2 and the line x takes none. The scene's channel must be closed again on return.
TEST(CollectIncludes, KeepsDuplicatesAndOrder) {
  ScratchDir dir;
  write_bytes("scene.pov",
              crlf({"#include \"b.inc\"", "#include \"a.inc\"", "x", "#include \"b.inc\""}));
  TestHost host({});
  RunState state(host);
  state.pov_argument = "SCENE.POV";
  state.inc_argument = "X.INC";
  collect_includes(state);
  ASSERT_EQ(state.includes.count, 3);
  EXPECT_EQ(state.includes.names[0], "B.INC");
  EXPECT_EQ(state.includes.names[1], "A.INC");
  EXPECT_EQ(state.includes.names[2], "B.INC");
  EXPECT_FALSE(state.channels.channel(1).is_open());
}

TEST(CollectIncludes, SixteenFitAndASeventeenthIsFailureNine) {
  for (const int names : {16, 17}) {
    ScratchDir dir;
    std::vector<std::string> lines;
    for (int i = 0; i < names; ++i)
      lines.push_back("#include \"i" + std::to_string(i) + ".inc\"");
    write_bytes("scene.pov", crlf(lines));
    TestHost host({});
    RunState state(host);
    state.pov_argument = "SCENE.POV";
    state.inc_argument = "X.INC";
    if (names == 16) {
      collect_includes(state);
      EXPECT_EQ(state.includes.count, 16);
      continue;
    }
    EXPECT_EQ(error_of([&] { collect_includes(state); }), kTableFull);
    EXPECT_EQ(state.location.line, 17u);
  }
}

// A.INC is read anew for each listing and gives A, C, A both times; with B between them that makes
// seven entries but three distinct names. #DECLARE X adds nothing because the directive is matched
// in lower case, while the one behind // counts, since it is found anywhere in a line.
TEST(BuildCatalogue, EntriesFollowListAndLineOrderWithDuplicates) {
  ScratchDir dir;
  write_bytes("a.inc",
              crlf({"#declare A = 1", "#DECLARE X = 1", "// #declare C", "#declare A = 2"}));
  write_bytes("b.inc", crlf({"#declare B = 1"}));
  TestHost host({});
  RunState state(host);
  // The list is filled by hand, so a failure here points to the catalogue pass and not to the
  // reading of a scene.
  state.includes.names[0] = "A.INC";
  state.includes.names[1] = "B.INC";
  state.includes.names[2] = "A.INC";
  state.includes.count = 3;
  build_catalogue(state);
  std::vector<std::string> names;
  for (int index = 0; index < state.catalogue.count(); ++index) {
    names.push_back(state.catalogue.entry(index).name);
    EXPECT_FALSE(state.catalogue.entry(index).referenced);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"A", "C", "A", "B", "A", "C", "A"}));
  EXPECT_EQ(state.catalogue.name_count(), 3);
}

TEST(BuildCatalogue, AThousandFitAndAThousandAndFirstIsFailureNine) {
  for (const int declarations : {1000, 1001}) {
    ScratchDir dir;
    std::vector<std::string> lines;
    for (int i = 0; i < declarations; ++i)
      lines.push_back("#declare D" + std::to_string(i) + " = 1");
    write_bytes("a.inc", crlf(lines));
    TestHost host({});
    RunState state(host);
    state.includes.names[0] = "A.INC";
    state.includes.count = 1;
    if (declarations == 1000) {
      build_catalogue(state);
      EXPECT_EQ(state.catalogue.count(), 1000);
      continue;
    }
    EXPECT_EQ(error_of([&] { build_catalogue(state); }), kTableFull);
    EXPECT_EQ(state.location.line, 1001u);
  }
}

TEST(WritePrunedInclude, AgreesWithTheBlockRuleOnGeneratedIncludes) {
  // The channels' bulk copy hands plain block lines over in runs; at small
  // buffers the runs break at every refill. Whatever the buffer, the file
  // must hold the block rule's lines read one by one.
  std::mt19937 random(11);
  // Drawn with repeats, these give blocks that share a name, blank lines in odd places and a
  // directive behind //. That C names A has no effect: no marking runs here, so a block is kept
  // only if the list below has its name.
  const char* const pieces[] = {
      "#declare A = 1", "#declare B = x", "#declare C = A", "", "  ", "  <1,2,3>", "}",
      "#version 3.7;",  "// #declare B"};
  // The longest piece has 14 bytes, 16 with its CR LF, so it just fills the smallest buffer. At 17
  // and 31 the refills fall at shifting places within lines, and 4096 holds a whole include at
  // once.
  const std::size_t sizes[] = {16, 17, 31, 4096};
  for (int round = 0; round < 300; ++round) {
    Lines include(random() % 24);
    for (std::string& line : include)
      line = pieces[random() % std::size(pieces)];
    Lines referenced;
    for (const char* name : {"A", "B", "C"})
      if (random() % 2 == 0) referenced.push_back(name);
    ScratchDir dir;
    write_bytes("a.inc", crlf(include));
    TestHost host({});
    RunState state(host, sizes[round % std::size(sizes)]);
    state.includes.add("A.INC");
    build_catalogue(state);
    for (const std::string& name : referenced) {
      // id_of gives a negative number for a name that the generated include does not declare, and
      // such a number must not reach set_referenced.
      if (state.catalogue.id_of(name) >= 0)
        state.catalogue.set_referenced(state.catalogue.id_of(name));
    }
    write_pruned_include(state);
    EXPECT_FALSE(state.channels.channel(kOutputChannel).is_open());
    EXPECT_FALSE(state.channels.channel(kCopyChannel).is_open());
    // The seed is fixed, so a failing round comes back on the next run; stopping at the first one
    // keeps its include and names readable in the output.
    ASSERT_EQ(read_bytes("skeved.inc"), crlf(testing::kept_lines(include, referenced)))
        << ::testing::PrintToString(include) << " referenced "
        << ::testing::PrintToString(referenced);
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
  // The three entries bear one name and share its flag, so this single call keeps the block in
  // each of the three copies, A.INC's second one included.
  state.catalogue.set_referenced(state.catalogue.id_of("A"));
  write_pruned_include(state);
  EXPECT_EQ(read_bytes("skeved.inc"),
            crlf({"#declare A = 1", "", "#declare A = 2", "", "#declare A = 1", ""}));
}

// A.INC's block is already written when the list reaches SKEVED.INC, which the output channel
// holds open. Opening it to read must throw, or the pass would copy from the file it is still
// filling.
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
  // The failed pass may leave its channels open, so they are closed before the file is compared.
  // The old A = 0 is gone by then: opening for writing emptied the file, and only A.INC's block
  // followed.
  state.channels.close_all_quietly();
  EXPECT_EQ(read_bytes("skeved.inc"), crlf({"#declare A = 1"}));
}

}  // namespace
}  // namespace skev
