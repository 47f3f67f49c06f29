#include "scan/marking.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skev {
namespace {

// Marks one line against a catalogue of `names` and returns the marked ones.
std::vector<std::string> marked_by(const std::vector<std::string>& names, const std::string& line) {
  DeclarationCatalogue catalogue;
  Marker marker(catalogue);
  for (const auto& name : names)
    catalogue.add(name);
  marker.mark_line(line);
  std::vector<std::string> marked;
  for (int index = 0; index < catalogue.count(); ++index) {
    const CatalogueEntry& entry = catalogue.entry(index);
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
  DeclarationCatalogue catalogue;
  Marker marker(catalogue);
  catalogue.add("Red");
  catalogue.add("Blue");
  marker.mark_line("Red ");
  marker.mark_line("Redder");
  marker.mark_line("nothing here");
  marker.mark_line("Blue");
  EXPECT_TRUE(catalogue.entry(0).referenced);
  EXPECT_TRUE(catalogue.entry(1).referenced);
  EXPECT_EQ(catalogue.unreferenced_count(), 0);
  marker.mark_line("Red Blue");  // with nothing left to mark, lines are not even looked at
  EXPECT_TRUE(catalogue.entry(0).referenced);
}

}  // namespace
}  // namespace skev
