// The scene's uses of the names the include files define, as the fast paths
// read them (lines passed over by their traits, identifiers read run by run
// from byte masks), against the plain reading: each line's code, its
// tokens, and each defined name counted once per line at its first place.
#include "report/definitions.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace skev::report {
namespace {

using skev::testing::for_each_scan_form;

std::map<std::string, std::string> plain_uses(const SourceFile& scene,
                                              const std::vector<std::string>& defined) {
  std::map<std::string, std::string> uses;  // name: "line:column:lines"
  std::map<std::string, int> lines, last;
  std::map<std::string, std::pair<int, std::size_t>> first;
  CodeReader reader;
  for (int number = 1; number <= scene.line_count(); ++number) {
    const Text code = reader.code_of(scene.line(number));
    for (const Token& token : tokens_of(code)) {
      const std::string name(token.text);
      if (token.kind != Token::kIdentifier ||
          std::find(defined.begin(), defined.end(), name) == defined.end() || last[name] == number)
        continue;
      last[name] = number;
      if (lines[name]++ == 0) first[name] = {number, token.position};
    }
  }
  for (const auto& [name, count] : lines)
    uses[name] = std::to_string(first[name].first) + ":" + std::to_string(first[name].second) +
                 ":" + std::to_string(count);
  return uses;
}

// Scenes of lines that are mostly plain code, short and long (across the
// reader's 64-byte steps), with comments and strings now and then, block
// comments over several lines, lines without capitals, empty lines, lines
// that hold an LF or an LF and a CR, and '#' breaking up the runs of lines
// read as one stretch; the defined names all begin with a capital, or one
// does not, or one holds a capital only further in, so that each way of
// passing over lines is taken.
TEST(SceneUses, FastPathsMatchThePlainReading) {
  std::mt19937 random(17);
  const std::vector<std::string> words = {
      "Obj_Pine_01", "Tex_A",        "Tex_AB", "object",  "Pig",      "texture", "x",
      "y*3",         "<1, 2.5, -3>", "1e5",    "2Obj",    "1.e5",     "{",       "}",
      "Tex_Ax",      "pigment",      "  ",     "/* a */", "// Tex_A", "\"Pig\"", "/*",
      "*/",          "e5",           "Mid",    "1.",      "\n\r",     "Tex_A\n", "#"};
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::string> defined = {"Obj_Pine_01", "Tex_A", "Pig"};
    if (round % 3 == 1) defined.push_back("pigment");  // no capital
    if (round % 3 == 2) defined.push_back("aMid");     // a capital, not first
    Analysis analysis;
    SourceFile scene;
    const int line_count = 1 + static_cast<int>(random() % 60);
    for (int n = 0; n < line_count; ++n) {
      std::string line;
      const std::size_t length = random() % 5 == 0 ? 40 : random() % 8;
      for (std::size_t w = 0; w < length; ++w) {
        line += words[random() % words.size()];
        if (random() % 4 != 0) line += ' ';
      }
      scene.add_line(line);
    }
    SourceFile include;
    for (const std::string& name : defined)
      include.add_line("#declare " + name + " = 1;");
    analysis.files.push_back(scene);
    analysis.files.push_back(include);
    LineIndex index;
    index.kept.resize(2);
    index.kept[1].assign(defined.size(), 0);
    const std::map<std::string, std::string> expected = plain_uses(scene, defined);
    for_each_scan_form([&](const std::string& form) {
      SCOPED_TRACE(form);
      const NameIndex names = index_names(analysis, index, {});
      std::map<std::string, std::string> found;
      for (const auto& [name, use] : names.uses) {
        EXPECT_EQ(use.at.file, kSceneFile) << name;
        found[std::string(name)] = std::to_string(use.at.line) + ":" + std::to_string(use.column) +
                                   ":" + std::to_string(use.lines);
      }
      EXPECT_EQ(found, expected);
    });
    if (::testing::Test::HasFailure()) break;
  }
}

// A scene read in pieces side by side gives what the one reading gives:
// scenes with definitions, "#include" lines in and out of comments, block
// comments open across the cuts, strings and lines read as one stretch, cut
// into pieces as small as a line.
TEST(SceneUses, PiecesMatchTheOneReading) {
  std::mt19937 random(23);
  const std::vector<std::string> words = {"Obj_Pine_01",
                                          "Tex_A",
                                          "Pig",
                                          "object",
                                          "{",
                                          "}",
                                          "x",
                                          "<1, 2, 3>",
                                          "/*",
                                          "*/",
                                          "// Pig",
                                          "\"Tex_A /*\"",
                                          "#declare Pig = 1;",
                                          "#local Tex_A",
                                          "#include \"a.inc\"",
                                          "#macro M(Pig)",
                                          "#end",
                                          "\n",
                                          "  ",
                                          "Mid"};
  const auto described = [](const NameIndex& names) {
    std::map<std::string, std::string> found;
    for (const auto& [name, use] : names.uses)
      found["use " + std::string(name)] = std::to_string(use.at.line) + ":" +
                                          std::to_string(use.column) + ":" +
                                          std::to_string(use.lines);
    for (const auto& [name, at] : names.scene_defined)
      found["defined " + std::string(name)] = std::to_string(at.line);
    for (std::size_t n = 0; n < names.include_in_code.size(); ++n)
      if (names.include_in_code[n]) found["include " + std::to_string(n)] = "";
    return found;
  };
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    SourceFile scene;
    const int line_count = 1 + static_cast<int>(random() % 80);
    for (int n = 0; n < line_count; ++n) {
      std::string line;
      const std::size_t length = random() % 7;
      for (std::size_t w = 0; w < length; ++w)
        line += words[random() % words.size()] + " ";
      scene.add_line(line);
    }
    SourceFile include;
    for (const std::string name : {"Obj_Pine_01", "Tex_A", "Pig", "Mid"})
      include.add_line("#declare " + name + " = 1;");
    Analysis analysis;
    analysis.files.push_back(scene);
    analysis.files.push_back(include);
    LineIndex index;
    index.kept.resize(2);
    index.kept[1].assign(4, 0);
    const auto expected = described(index_names(analysis, index, {}, {SIZE_MAX, 1}));
    for (const SceneSplit split : {SceneSplit{1, 2}, SceneSplit{1, 5}, SceneSplit{1, 1000},
                                   SceneSplit{64, 0}, SceneSplit{200, 3}}) {
      SCOPED_TRACE(::testing::Message() << split.piece_bytes << " bytes, " << split.pieces);
      EXPECT_EQ(described(index_names(analysis, index, {}, split)), expected);
    }
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace skev::report
