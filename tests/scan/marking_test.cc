#include "scan/marking.h"

#include <gtest/gtest.h>

#include "run/run_state.h"
#include "test_support.h"

namespace skev {
namespace {

using testing::TestHost;

// Marks one line against a catalogue of `names` and returns the marked ones.
std::vector<std::string> marked_by(const std::vector<std::string>& names, const std::string& line) {
  TestHost host({});
  RunState state(host);
  for (const auto& name : names)
    state.catalogue.add(name);
  state.marker.mark_line(line);
  std::vector<std::string> marked;
  for (int index = 0; index < state.catalogue.count(); ++index) {
    const CatalogueEntry& entry = state.catalogue.entry(index);
    if (entry.referenced) marked.push_back(entry.name);
    // The fast marking must agree with the plain rule, entry by entry.
    EXPECT_EQ(entry.referenced, line_uses_name(line, entry.name))
        << "'" << entry.name << "' in '" << line << "'";
  }
  return marked;
}

TEST(MarkLine, ANameIsUsedWhenItsFirstOccurrenceEndsAWord) {
  using Names = std::vector<std::string>;
  const struct {
    std::string line;
    Names names;
    Names marked;
  } cases[] = {
      {"pigment { color Red }", {"Red"}, {"Red"}},
      {"pigment {Red}", {"Red"}, {}},
      {"color Red", {"Red"}, {"Red"}},
      {"DarkRed x", {"Red"}, {"Red"}},
      {"Redder Red", {"Red"}, {}},
      {"RED ", {"Red"}, {}},
      {"Red,", {"Red"}, {}},
      {"// Red is not used", {"Red"}, {"Red"}},
      {"#declare Red = color red 1", {"Red"}, {"Red"}},
      {"Red Blue", {"Red", "Blue", "Red"}, {"Red", "Blue", "Red"}},
      {"[0 Clear] White*0.6", {"Clear", "White"}, {}},
      {"Glass_Finish= 1", {"Glass_Finish="}, {"Glass_Finish="}},
      {"a\tRed\tb Red", {"Red\tb"}, {"Red\tb"}},
      {" leading blank", {"", "leading"}, {"", "leading"}},
      {"no leading blank", {""}, {}},
      {"", {"", "Red"}, {}},
      {"   ", {"", "Red"}, {""}},
      {"T_Stone1 T_Stone10",
       {"T_Stone1", "T_Stone10", "Stone1"},
       {"T_Stone1", "T_Stone10", "Stone1"}},
      {"T_Stone10 T_Stone1", {"T_Stone1", "Stone1"}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(marked_by(c.names, c.line), c.marked) << "line '" << c.line << "'";
  }
}

TEST(MarkLine, FlagsOnlyEverGoFromFalseToTrue) {
  TestHost host({});
  RunState state(host);
  state.catalogue.add("Red");
  state.catalogue.add("Blue");
  state.marker.mark_line("Red ");
  state.marker.mark_line("Redder");
  state.marker.mark_line("nothing here");
  state.marker.mark_line("Blue");
  EXPECT_TRUE(state.catalogue.entry(0).referenced);
  EXPECT_TRUE(state.catalogue.entry(1).referenced);
  EXPECT_EQ(state.catalogue.unreferenced_count(), 0);
  state.marker.mark_line("Red Blue");  // with nothing left to mark, lines are not even looked at
  EXPECT_TRUE(state.catalogue.entry(0).referenced);
}

}  // namespace
}  // namespace skev
