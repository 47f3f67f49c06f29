/*
 * Checks include lookup in two layers: include_spellings turns a name into an ordered list of file
 * names, and find_include looks for those names in a MemoryHost holding just the paths a case
 * lists. The order is what matters, since the first match wins.
 */
#include "bundle/include_search.h"

#include <gtest/gtest.h>

namespace skev::bundle {
namespace {

TEST(BundleIncludeSearch, TriesTheSpellingsPovRayTries) {
  struct Case {
    std::string name;
    std::vector<std::string> expected;
  } cases[] = {
      {"colors", {"colors.inc", "colors.INC", "colors"}},
      {"colors.inc", {"colors.inc", "colors.inc.inc", "colors.inc.INC"}},
      {"C.INC", {"C.INC", "C.INC.inc", "C.INC.INC"}},
      // Only these two letter cases count as the extension.
      {"q.Inc", {"q.Inc.inc", "q.Inc.INC", "q.Inc"}},
      {"ash.map", {"ash.map.inc", "ash.map.INC", "ash.map"}},
      {"scene.pov", {"scene.pov.inc", "scene.pov.INC", "scene.pov"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(include_spellings(c.name), c.expected) << c.name;
}

TEST(BundleIncludeSearch, TakesEachSpellingThroughEveryDirectoryFirst) {
  struct Case {
    std::vector<std::string> present;
    // An empty expected path means that nothing was found.
    std::string name, expected;
  } cases[] = {
      {{"x", "lib/x.inc"}, "x", "lib/x.inc"},
      {{"a.inc", "lib/a.inc"}, "a", "a.inc"},
      {{"b.INC", "lib/b.inc"}, "b", "lib/b.inc"},
      {{"lib/c", "lib2/c.inc"}, "c", "lib2/c.inc"},
      {{"D.INC", "D.INC.inc"}, "D.INC", "D.INC"},
      {{"lib/e.INC", "e.INC.inc"}, "e.INC", "lib/e.INC"},
      {{"lib2/f.inc"}, "f.inc", "lib2/f.inc"},
      {{"Colors.inc"}, "colors.inc", ""},
      {{"g.pov"}, "g", ""},
      {{"sub/h.inc"}, "sub/h.inc", "sub/h.inc"},
      {{"/abs/i.inc"}, "/abs/i.inc", "/abs/i.inc"},
  };
  for (const auto& c : cases) {
    MemoryHost host;
    for (const auto& path : c.present)
      host.files[path] = "";
    // One directory ends in a slash and one does not, yet results carry a single slash. For b,
    // b.inc is tried bare and then in both directories before b.INC, so lib/b.inc wins.
    EXPECT_EQ(find_include(host, c.name, {"lib", "lib2/"}), c.expected) << c.name;
  }
}

TEST(BundleIncludeSearch, FindsDirectoriesSoThatReadingRefusesThem) {
  MemoryHost host;
  // The directory matches the first spelling, so the file in lib is passed over.
  host.others["d.inc"] = EntryKind::kDirectory;
  host.files["lib/d.inc"] = "";
  EXPECT_EQ(find_include(host, "d", {"lib"}), "d.inc");
}

}  // namespace
}  // namespace skev::bundle
