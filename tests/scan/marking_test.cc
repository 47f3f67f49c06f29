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
  mark_line(state, line);
  std::vector<std::string> marked;
  for (int slot = 1; slot <= state.catalogue.count(); ++slot) {
    const CatalogueEntry& entry = state.catalogue.entry(slot);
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
  mark_line(state, "Red ");
  mark_line(state, "Redder");
  mark_line(state, "nothing here");
  mark_line(state, "Blue");
  EXPECT_TRUE(state.catalogue.entry(1).referenced);
  EXPECT_TRUE(state.catalogue.entry(2).referenced);
  EXPECT_EQ(state.catalogue.unmarked_count(), 0);
  mark_line(state, "Red Blue");  // with nothing left to mark, lines are not even looked at
  EXPECT_TRUE(state.catalogue.entry(1).referenced);
}

}  // namespace
}  // namespace skev
