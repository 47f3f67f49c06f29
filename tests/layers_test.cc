// The include graph of src/ against the picture of the layers in the README's
// Layout section, a line such as "a -> b -> c, d": each directory includes
// only its own headers and those of directories to its left. Directories
// named together stand side by side and may include each other, except in
// the last group, the companion programs, which never include each other.
// Every directory of src/ must be in the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace skev {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::ScratchDir;
using testing::write_bytes;

using Picture = std::vector<std::vector<std::string>>;  // groups, bottom first

// Strips backticks along with spaces and tabs, because the README may quote the picture as code:
// "`a " comes out as "a". Text made only of these characters comes out empty.
std::string trimmed(std::string text) {
  const auto blank = [](char c) { return c == ' ' || c == '`' || c == '\t'; };
  while (!text.empty() && blank(text.back()))
    text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && blank(text[start]))
    ++start;
  return text.substr(start);
}

// Returns at least one part, each trimmed: an empty text gives one empty part, and a separator at
// the end gives an empty last one.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    // When no separator is left, `at` is npos and the count is far too large; substr cuts it at
    // the end of the text, so the last part is the whole rest.
    parts.push_back(trimmed(text.substr(start, at - start)));
    if (at == std::string::npos) return parts;
    start = at + separator.size();
  }
}

// The first line holding "->" in the README's "## Layout" section.
std::optional<Picture> picture_in(const std::string& readme) {
  std::istringstream lines(readme);
  std::string line;
  bool in_layout = false;
  while (std::getline(lines, line)) {
    // Any other "## " heading ends the section. A "### " heading does not match the prefix, so a
    // picture below a subheading of Layout still counts.
    if (line.rfind("## ", 0) == 0) in_layout = line == "## Layout";
    if (!in_layout || line.find("->") == std::string::npos) continue;
    Picture picture;
    // Arrows split first, then commas: "`a -> b, c -> d, e`" gives {a}, {b, c}, {d, e}.
    for (const std::string& group : split(line, "->"))
      picture.push_back(split(group, ","));
    return picture;
  }
  return std::nullopt;
}

// Every way in which the sources under `src` break the picture, one line each.
std::vector<std::string> offences(const fs::path& src, const Picture& picture) {
  // A directory's level is the index of its group, 0 at the bottom. One named twice keeps the
  // later, higher group.
  std::map<std::string, std::size_t> level;
  for (std::size_t i = 0; i < picture.size(); ++i)
    for (const std::string& directory : picture[i])
      level[directory] = i;
  // The test for an empty picture keeps the unsigned subtraction from wrapping round.
  const std::size_t companions = picture.empty() ? 0 : picture.size() - 1;

  std::vector<std::string> found;
  std::vector<fs::path> files;
  // Only directories directly under `src` need a place in the picture; deeper ones belong to their
  // top directory. These offences come before those of the includes.
  for (const auto& entry : fs::directory_iterator(src)) {
    if (!entry.is_directory()) continue;
    const std::string directory = entry.path().filename().string();
    if (!level.count(directory))
      found.push_back("src/" + directory + ": not in the README's picture of the layers");
  }
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const std::string extension = entry.path().extension().string();
    if (entry.is_regular_file() && (extension == ".h" || extension == ".cc"))
      files.push_back(entry.path());
  }
  // Directory iteration has no set order; sorting makes the include offences come out in path
  // order, which the expected lists are compared against.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    const fs::path relative = fs::relative(file, src);
    const std::string from = relative.begin()->string();
    // Files lying directly in `src` have no layer, and a directory outside the picture was
    // reported above, so its files are not checked further.
    if (!relative.has_parent_path() || !level.count(from)) continue;
    std::istringstream lines(read_bytes(file.string()).value_or(""));
    std::string line;
    while (std::getline(lines, line)) {
      const std::string text = trimmed(line);
      if (text.rfind("#include \"", 0) != 0) continue;
      // The prefix is 10 characters long: in `#include "a/x.h"` the closing quote is at 15, which
      // leaves the 5 characters a/x.h.
      const std::string header = text.substr(10, text.find('"', 10) - 10);
      const std::size_t slash = header.find('/');
      if (slash == std::string::npos) continue;  // beside the including file
      const std::string to = header.substr(0, slash);
      if (to == from) continue;
      const std::string what = "src/" + relative.string() + " includes " + header + ": ";
      // This must come before the lookups with level[], which would insert an unknown directory at
      // level 0 and so pass it off as part of the bottom group.
      if (!level.count(to)) {
        found.push_back(what + to + " is not in the picture");
      } else if (level[to] > level[from]) {
        found.push_back(what + to + " is above " + from);
      } else if (level[to] == level[from] && level[from] == companions) {
        // Equal levels in a lower group match no branch and are allowed.
        found.push_back(what + "companions never include each other");
      }
    }
  }
  return found;
}

TEST(Layers, IncludesPointDownThePictureInTheReadme) {
  const std::optional<std::string> readme = read_bytes(SKEV_SOURCE_DIR "/README.md");
  ASSERT_TRUE(readme.has_value());
  const std::optional<Picture> picture = picture_in(*readme);
  ASSERT_TRUE(picture.has_value()) << "no line with \"->\" in the README's Layout section";
  ASSERT_GE(picture->size(), 3u);
  // ADD_FAILURE does not end the test, so one run lists every offence.
  for (const std::string& offence : offences(SKEV_SOURCE_DIR "/src", *picture))
    ADD_FAILURE() << offence;
}

TEST(Layers, TheCheckCatchesEachOffence) {
  // The picture is the first arrow line under Layout, so the one under Other is not read and f
  // stays unknown, as the last case needs.
  const std::string readme = "# X\n\n## Layout\n\n`a -> b, c -> d, e`\n\n## Other\n\nf -> a\n";
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // path under src, content
    std::vector<std::string> expected;
  } cases[] = {
      {"includes that point down, sideways below the top, or beside the file",
       {{"a/x.h", "#include <vector>\n"},
        {"b/y.h", "#include \"a/x.h\"\n#include \"c/z.h\"\n"},
        {"c/z.h", "#include \"b/y.h\"\n"},
        {"d/p.cc", "  #include \"b/y.h\"\n#include \"p.h\"\n#include \"d/q.h\"\n"},
        {"e/q.cc", "#include \"a/x.h\"\n"}},
       {}},
      {"an include pointing up",
       {{"a/x.h", "#include \"b/y.h\"\n"}, {"b/y.h", ""}},
       {"src/a/x.h includes b/y.h: b is above a"}},
      {"a companion including another",
       {{"a/x.h", ""}, {"d/p.cc", "#include \"e/q.h\"\n"}, {"e/q.h", ""}},
       {"src/d/p.cc includes e/q.h: companions never include each other"}},
      {"a directory missing from the picture, and an include of it",
       {{"a/x.h", "#include \"f/r.h\"\n"}, {"f/r.h", ""}},
       {"src/f: not in the README's picture of the layers",
        "src/a/x.h includes f/r.h: f is not in the picture"}},
  };
  const std::optional<Picture> picture = picture_in(readme);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(*picture, (Picture{{"a"}, {"b", "c"}, {"d", "e"}}));
  for (const auto& c : cases) {
    // A new directory for each case keeps the files of one out of the next.
    ScratchDir dir;
    for (const auto& [path, content] : c.files) {
      fs::create_directories(fs::path("src") / fs::path(path).parent_path());
      write_bytes("src/" + path, content);
    }
    EXPECT_EQ(offences("src", *picture), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace skev
