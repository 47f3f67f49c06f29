// The bundle's fast paths against the plain ones on generated scenes: the
// tokenizer's data runs (numbers and vector punctuation as one token where
// nothing reads them one by one), the scene's stretches (its ordinary
// statements as one token, read only for names and strings) and the writer's
// fast gaps must not change a byte.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bundle/bundle_command.h"
#include "bundle/bundle_error.h"
#include "bundle/bundle_writer.h"
#include "bundle/definitions.h"
#include "bundle/host.h"
#include "bundle/inliner.h"
#include "bundle/pruning.h"
#include "bundle/stretch_uses.h"
#include "bundle/tokenizer.h"

namespace skev::bundle {
namespace {

TEST(BundleDataRuns, TakeNumbersAndVectorPunctuationWhereNoValueIsRead) {
  struct Case {
    const char* text;
    const char* runs;  // the kData tokens' texts, joined by '|'
  } cases[] = {
      {"mesh { <1, 2.5, -3>, <4,5,6> }", "<1, 2.5, -3>, <4,5,6>"},
      {"{\n  3,\r\n  <1e-3, .5, +2>\r\n}", "3,\r\n  <1e-3, .5, +2>"},
      {"{ 1, 2 x }", "1, 2"},
      {"{ 1 // note\n 2 }", "1"},
      {"{ 1 <= 2 }", "1|2"},
      {"{ 1.x }", "1"},
      {"{ pigment { 1 } }", "1"},
      {"rgb <1, 0, 0> x*-2", "<1, 0, 0>|-2"},
      {"#version 3.7;", ""},
      {"#fopen F 1 \"f\"", "1"},
      // Inside a #declare or #local value only runs after a brace are made,
      // up to the value's end.
      {"#declare A = <1, 2> + B - 3;", ""},
      {"#declare A = 1; x 2", "2"},
      {"#local A = B C 1", "1"},
      {"#declare A = B rgb C 1", ""},
      {"#declare A = pigment { 1, 2 } 3", "1, 2|3"},
      {"#declare A = texture { 1 } texture { 2 } 3", "1|2"},
      {"#declare A = texture { 1 } x 3", "1|3"},
      {"#declare A = B (1; 2) + 3;", ""},
      {"{ #declare A = 1 } 2", "2"},
      // Brackets that do not pair as counted: the zone stays open.
      {"#declare A = B ( } ) + 1; 2", ""},
      {"{ #declare A = 1; }", ""},
  };
  for (const Case& c : cases) {
    std::string runs;
    for (const Token& token : tokenize(c.text, "t.pov", true)) {
      if (token.kind != TokenKind::kData) continue;
      if (!runs.empty()) runs += '|';
      runs += std::string(c.text).substr(token.begin, token.end - token.begin);
    }
    EXPECT_EQ(runs, c.runs) << c.text;
  }
}

TEST(BundleDataRuns, TellWhereAValueMayRunOnIntoAnotherFile) {
  struct Case {
    const char* text;
    bool at_include, at_end;
  } cases[] = {
      {"#declare A = 1;", false, false},
      {"#declare A = B", false, true},
      {"#declare A = B +\n#include \"x.inc\"\n1;", true, false},
      {"#declare A = pigment { B }", false, false},
      {"#declare A = texture { B }", false, false},
      {"#declare A = texture { B } texture", false, true},
      {"#declare A = texture { B } ;", false, false},
      {"{ #include \"x.inc\" }", false, false},
  };
  for (const Case& c : cases) {
    RunsLeftOpen runs;
    tokenize(c.text, "t.pov", true, &runs);
    EXPECT_EQ(runs.at_include, c.at_include) << c.text;
    EXPECT_EQ(runs.at_end, c.at_end) << c.text;
  }
}

// Scenes and includes made of the pieces that data runs meet: vectors and
// lists in braces, definitions kept and left out, comments and every line
// end form next to the numbers, blank lines, includes.
std::string generated(std::mt19937& random, int pieces) {
  static const char* const kPieces[] = {
      "{",
      "}",
      "{ ",
      " }",
      "<",
      ">",
      ",",
      ", ",
      "-",
      "+",
      "1",
      "2.5",
      ".5",
      "1e-3",
      "3.",
      "1.x",
      "<=",
      ">=",
      "x",
      "T",
      "U",
      "rgb",
      "mesh2 {",
      "vertex_vectors {",
      "texture {",
      "#declare T = ",
      "#declare U = ",
      "#local L = ",
      ";",
      " ",
      "  ",
      "\t",
      "\n",
      "\r\n",
      "\r",
      "\n\n\n",
      "\r\n\r\n\r\n",
      "// c\n",
      "/* c */",
      "(",
      ")",
      "[",
      "]",
      "=",
      "\"s\"",
      "object { T }",
      "#if (1)",
      "#end",
      "sphere { <1,2,3>, 1 }",
      // Values read token by token, and the ends of their zones.
      "#declare V = <1, 2> + ",
      "#declare W = T ",
      "#declare X[1] = ",
      "texture { T } ",
      "pigment { U } ",
      "color rgb <1, 0, 0>",
      "rgb 1 filter 0.5",
      "T.x",
      "*",
      "array[2] {1, 2}",
      "#include \"b.inc\"\n",
      // What stretches meet: the directives that read the tokens after them,
      // names in strings and after numbers, values that end at a brace.
      "#macro M(A) ",
      "#macro N() sphere { T } ",
      "#fopen F \"f.txt\" write ",
      "#ifdef (T) ",
      "#undef U ",
      "#else ",
      "M(1) ",
      "\"T U\\\" x\"",
      "2T ",
      "1e+5U",
      "#declare O = sphere { 0, 1 }",
      "#local L = pigment { T }",
      "# ",
      "/* T { */",
      "// T }\r\n",
  };
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
  std::string text;
  for (int i = 0; i < pieces; ++i)
    text += kPieces[pick(random)];
  return text;
}

TEST(BundleStretches, TakeTheSceneStatementsThatNothingReadsOneByOne) {
  struct Case {
    const char* text;
    const char* stretches;  // the kStretch tokens' texts, joined by '|'
  } cases[] = {
      {"sphere { <1, 2, 3>, 1 pigment { T } }\n// c\n#declare A = 1;",
       "{ <1, 2, 3>, 1 pigment { T } }"},
      {"a b /* c */ \"d # e\" f\n#if (1) g h #end", "b /* c */ \"d # e\" f|g h"},
      // The two tokens after a directive stay tokens, and so do those in a
      // bracket opened outside a stretch.
      {"#include \"a.inc\" x y z", "y z"},
      {"#fopen F \"f\" write x", "write x"},
      {"#ifdef (T) x y #end", "x y"},
      {"#if (A & B & C) x #end", "x"},
      {"#while ((I < 3) & J) x y #end", "x y"},
      // A value being read, and the token after its end, are tokens.
      {"#declare O = sphere { 0, 1 }; box { 0, 1 }", "box { 0, 1 }"},
      {"#declare A = B C D E", "D E"},
      {"#local A = 1 + 2; x y", "x y"},
      {"#declare T = texture { a } texture { b } x y z", "y z"},
      {"x # 1 y", "1 y"},
      {"x", ""},
      {"#version 3.7;", ""},
  };
  for (const Case& c : cases) {
    std::string stretches;
    for (const Token& token : tokenize(c.text, "t.pov", true, nullptr, true)) {
      if (token.kind != TokenKind::kStretch) continue;
      if (!stretches.empty()) stretches += '|';
      stretches += std::string(c.text).substr(token.begin, token.end - token.begin);
    }
    EXPECT_EQ(stretches, c.stretches) << c.text;
  }
}

// The uses a stretch holds, one a line: "name" or "\"string\"".
struct Recorded : StretchUses {
  std::string lines;
  void name(std::string_view word) override { (lines += word) += '\n'; }
  void string(std::string_view quoted) override { (lines += quoted) += '\n'; }
};

// Texts of whole tokens, heavy in what decides where a name starts: words
// across block edges, digits, exponents, strings with escapes, comments.
std::string generated_stretch(std::mt19937& random) {
  static const char* const kPieces[] = {
      "a",
      "Z",
      "_",
      "e",
      "E",
      "x1",
      "0",
      "7",
      "1.5",
      ".",
      "+",
      "-",
      " ",
      "\n",
      "\r",
      "{",
      "}",
      "<",
      ",",
      "*",
      "/",
      "\"s\"",
      "\"\\\"T\"",
      "\"\\\\\"",
      "// c T\n",
      "/* T /* U */ V */",
      "Long_Name_0042",
      "rgb",
      "\x80",
      "!",
      "=",
  };
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
  std::string text;
  const int pieces = static_cast<int>(random() % 60);
  for (int i = 0; i < pieces; ++i)
    text += kPieces[pick(random)];
  return text;
}

TEST(BundleStretches, UseTheNamesAndStringsThatTheTokensHold) {
  struct Case {
    const char* text;
    const char* uses;
  } cases[] = {
      {"object { Col_Oak_0838 translate <1, 2, 3> rotate y*339 }",
       "object\nCol_Oak_0838\ntranslate\nrotate\ny\n"},
      {"2x 1e5y 1e+5z 1e+x 1.e5 1.5e3w .5e-2v", "x\ny\nz\ne\nx\ne5\nw\nv\n"},
      // The digits after `e+` are an exponent only when the run before them is
      // no exponent itself.
      {"1e+5e3 1e+5e+6f", "e3\ne\nf\n"},
      {"a \"b \\\" c\" // d\n /* e /* f */ g */ h", "a\n\"b \\\" c\"\nh\n"},
      {"a/b", "a\nb\n"},
  };
  for (const Case& c : cases) {
    Recorded fast, narrow, plain, tokens;
    stretch_uses(c.text, fast);
    stretch_uses_narrow(c.text, narrow);
    stretch_uses_plain(c.text, plain);
    stretch_uses_of_tokens(c.text, tokens);
    EXPECT_EQ(tokens.lines, c.uses) << c.text;
    EXPECT_EQ(fast.lines, c.uses) << c.text;
    EXPECT_EQ(narrow.lines, c.uses) << c.text;
    EXPECT_EQ(plain.lines, c.uses) << c.text;
  }
  std::mt19937 random(5);
  for (int round = 0; round < 20000; ++round) {
    const std::string text = generated_stretch(random);
    Recorded fast, narrow, plain, tokens;
    try {
      stretch_uses_of_tokens(text, tokens);
    } catch (const BundleError&) {
      continue;  // no stretch is made of it
    }
    stretch_uses(text, fast);
    stretch_uses_narrow(text, narrow);
    stretch_uses_plain(text, plain);
    ASSERT_EQ(fast.lines, tokens.lines) << text;
    ASSERT_EQ(narrow.lines, tokens.lines) << text;
    ASSERT_EQ(plain.lines, tokens.lines) << text;
    // With a table of the wanted names' lengths and first bytes: the
    // others are not told.
    // Sparse, so that the first bytes of most words are not wanted.
    std::uint64_t wanted[64];
    for (auto& bits : wanted)
      bits = random() % 3 == 0 ? std::uint64_t{1} << (random() % 64) : 0;
    Recorded filtered, expected;
    filtered.want(wanted);
    stretch_uses(text, filtered);
    struct Filter : Recorded {
      void name(std::string_view word) override {
        const std::size_t length = word.size() < 63 ? word.size() : 63;
        if (wanted()[length] >> (word[0] & 63) & 1) Recorded::name(word);
      }
    } filter;
    filter.want(wanted);
    stretch_uses_of_tokens(text, filter);
    ASSERT_EQ(filtered.lines, filter.lines) << text;
  }
}

TEST(BundleStretches, ReadOnFromACutAsTheWholeScanDoes) {
  // A scan of the bytes before a cut, then one from the cut (or from where
  // the last token before it ends, when that runs past the cut), tells
  // what the scan of the whole text tells.
  std::mt19937 random(11);
  for (int round = 0; round < 20000; ++round) {
    const std::string text = generated_stretch(random);
    Recorded whole;
    try {
      stretch_uses_of_tokens(text, whole);
    } catch (const BundleError&) {
      continue;
    }
    const std::size_t cut = random() % (text.size() + 1);
    Recorded before, after;
    const std::size_t end = stretch_uses(text, 0, cut, before);
    ASSERT_LE(end, text.size()) << text;
    const std::size_t end_of_all = stretch_uses(text, std::max(end, cut), text.size(), after);
    ASSERT_EQ(before.lines + after.lines, whole.lines) << "cut at " << cut << " of\n" << text;
    ASSERT_LE(end_of_all, text.size()) << text;
  }
}

TEST(BundleStretches, HoldTheTokensTheyWereMadeOf) {
  std::mt19937 random(3);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = generated(random, 40);
    std::vector<Token> plain, with;
    try {
      plain = tokenize(text, "t.pov", true);
      with = tokenize(text, "t.pov", true, nullptr, true);
    } catch (const BundleError&) {
      continue;
    }
    // Both as plain tokens, without data runs, for a comparison that does
    // not depend on where a run starts.
    auto unrolled = [&](const std::vector<Token>& tokens) {
      std::string all;
      for (const Token& token : tokens) {
        const std::string bytes = text.substr(token.begin, token.end - token.begin);
        if (token.kind != TokenKind::kStretch && token.kind != TokenKind::kData) {
          (all += bytes) += '|';
          continue;
        }
        for (const Token& one : tokenize(bytes, "t.pov"))
          (all += bytes.substr(one.begin, one.end - one.begin)) += '|';
      }
      return all;
    };
    ASSERT_EQ(unrolled(with), unrolled(plain)) << text;
    for (const Token& token : with) {
      if (token.kind != TokenKind::kStretch) continue;
      for (const Token& one : stretch_tokens(text, token))
        ASSERT_TRUE(one.begin >= token.begin && one.end <= token.end) << text;
      ASSERT_EQ(unrolled({token}), unrolled(stretch_tokens(text, token))) << text;
    }
  }
}

TEST(BundleStretches, GiveThePlainBundleWhereAnIncludeMeetsThem) {
  struct Case {
    const char* scene;
    const char* include;  // lib/a.inc
    const char* bundle;
  } cases[] = {
      // The include leaves a brace open that the scene's statements close.
      {"#include \"a.inc\"\n  sphere { 0, 1 } }\n#declare U = 1;\n", "#declare T = 2;\nunion {\n",
       "union {\nsphere { 0, 1 } }\n\n"},
      // The scene is an include of its own include (cut short by the depth).
      {"box { 1 }\n#include \"a.inc\"\n", "#include \"s.pov\"\n", ""},
  };
  for (const Case& c : cases) {
    MemoryHost host;
    host.files["s.pov"] = c.scene;
    host.files["lib/a.inc"] = c.include;
    std::string fast, plain;
    try {
      fast = make_bundle(host, "s.pov", {"lib"}, false, false, true);
    } catch (const BundleError& error) {
      fast = "error: " + error.shown();
    }
    try {
      plain = make_bundle(host, "s.pov", {"lib"}, false, false, false);
    } catch (const BundleError& error) {
      plain = "error: " + error.shown();
    }
    EXPECT_EQ(fast, plain) << c.scene;
    if (*c.bundle != '\0') {
      EXPECT_EQ(fast, c.bundle) << c.scene;
    }
  }
}

TEST(BundleDataRuns, WriteTheSameBundleAsThePlainTokens) {
  std::mt19937 random(12);
  for (int round = 0; round < 3000; ++round) {
    MemoryHost host;
    host.files["s.pov"] = generated(random, 30) + "\n#include \"a.inc\"\n" + generated(random, 30);
    host.files["lib/a.inc"] = generated(random, 60);
    host.files["lib/b.inc"] = generated(random, 20);
    for (const bool keep_comments : {false, true}) {
      for (const bool compact : {false, true}) {
        std::string plain, runs;
        try {
          plain = make_bundle(host, "s.pov", {"lib"}, keep_comments, compact, false);
        } catch (const BundleError& error) {
          plain = "error: " + error.shown();
        }
        try {
          runs = make_bundle(host, "s.pov", {"lib"}, keep_comments, compact, true);
        } catch (const BundleError& error) {
          runs = "error: " + error.shown();
        }
        ASSERT_EQ(runs, plain) << "scene:\n"
                               << host.files["s.pov"] << "\ninclude:\n"
                               << host.files["lib/a.inc"] << "\nkeep_comments " << keep_comments
                               << " compact " << compact;
      }
    }
  }
}

// Inlines a generated scene, s.pov with its includes in lib/; false where
// the bundle refuses it, which it does before any plan, with or without
// pieces and fast paths.
bool inline_generated(MemoryHost& host, Inlined& inlined) {
  try {
    inlined = inline_scene(host, "s.pov", {"lib"});
    return true;
  } catch (const BundleError&) {
    return false;
  }
}

TEST(BundleFastGaps, WriteTheSameBundleAsTheGapRules) {
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    MemoryHost host;
    host.files["s.pov"] = generated(random, 30) + "\n#include \"a.inc\"\n" + generated(random, 30);
    host.files["lib/a.inc"] = generated(random, 60);
    Inlined inlined;
    if (!inline_generated(host, inlined)) continue;
    const Plan plan = plan_bundle(inlined, find_definitions(inlined));
    for (const bool keep_comments : {false, true}) {
      for (const bool compact : {false, true}) {
        const std::string fast = write_bundle(inlined, plan, {keep_comments, compact, true});
        const std::string plain = write_bundle(inlined, plan, {keep_comments, compact, false});
        ASSERT_EQ(fast, plain) << "scene:\n"
                               << host.files["s.pov"] << "\ninclude:\n"
                               << host.files["lib/a.inc"] << "\nkeep_comments " << keep_comments
                               << " compact " << compact;
      }
    }
  }
}

// Scenes whose statements are long stretches, with comments and strings
// that run over line ends, where a piece of a stretch may start inside one.
std::string generated_long_scene(std::mt19937& random) {
  // Past their line ends, names that the includes define and that the
  // scene may use nowhere else.
  static const char* const kPieces[] = {
      "/* T\nO W */",
      "\"T\nx\"",
      "/* a\n/* T\n*/ O\n*/",
      "// O\n",
      "\n",
      "\r\n",
      " ",
      "object { U }",
      "sphere { <1, 2, 3>, 1 pigment { T } }",
      "box { 0, 1 }",
      "1e+5",
      "2x",
      // Uses outside a stretch: a declared value, a string's words.
      "\n#declare S = T;\n",
      "\n#if (1) #declare Q = \"x W\"; #end\n",
  };
  std::string scene;
  for (int part = 0; part < 4; ++part) {
    if (random() % 4 == 0) scene += generated(random, 8) + '\n';
    for (int i = static_cast<int>(random() % 40); i > 0; --i) {
      // Now and then a true use of one of those names, in a stretch of its own.
      scene += random() % 60 == 0 ? "\n#if (1) O #end\n" : kPieces[random() % std::size(kPieces)];
    }
    scene += '\n';
  }
  return scene;
}

TEST(BundleStretchPieces, PlanAsOneThreadReadingThemInOrder) {
  std::mt19937 random(21);
  std::size_t split_plans = 0;
  for (int round = 0; round < 1500; ++round) {
    MemoryHost host;
    host.files["s.pov"] =
        generated_long_scene(random) + "\n#include \"a.inc\"\n" + generated_long_scene(random);
    // A local that the include uses outside every definition, by its new name.
    host.files["lib/a.inc"] =
        "#declare O = 1;\n#declare W = 2;\n#declare T = texture { U }\n#local P = 3;\n"
        "sphere { 0, P }\n";
    host.files["lib/b.inc"] = generated(random, 20);
    Inlined inlined;
    if (!inline_generated(host, inlined)) continue;
    const auto definitions = find_definitions(inlined);
    const Plan one = plan_bundle(inlined, definitions, {SIZE_MAX, 1});
    const std::string bundle = write_bundle(inlined, one, {});
    for (const StretchSplit split :
         {StretchSplit{1, 2}, StretchSplit{1, 5}, StretchSplit{16, 64}, StretchSplit{1, 1000}}) {
      const Plan pieces = plan_bundle(inlined, definitions, split);
      ++split_plans;
      ASSERT_EQ(pieces.keep, one.keep)
          << "pieces of " << split.piece_bytes << " bytes, at most " << split.pieces << ", scene:\n"
          << host.files["s.pov"];
      ASSERT_EQ(pieces.renamed, one.renamed);
      ASSERT_EQ(pieces.definitions, one.definitions);
      ASSERT_EQ(pieces.dropped, one.dropped);
      ASSERT_EQ(write_bundle(inlined, pieces, {}), bundle);
    }
  }
  EXPECT_GT(split_plans, 1000u);
}

TEST(BundleTokenPieces, GiveTheTokensOfOneReadingInOrder) {
  // Pieces start at directives on lines of their own, which may stand
  // inside a value, a bracket, a comment or a string; errors too must be
  // those of one reading.
  static const char* const kLines[] = {"#declare T = texture { U }\n",
                                       "#local L = 1 +\n",
                                       "#if (1)\n",
                                       "#end\n",
                                       "/* open\n",
                                       "*/\n",
                                       "\"x\n",
                                       "( 1\n",
                                       ")\n",
                                       "# \n",
                                       "\t# declare O = 2;\r\n"};
  std::mt19937 random(31);
  std::size_t split_runs = 0;
  for (int round = 0; round < 1500; ++round) {
    std::string text;
    for (int part = static_cast<int>(random() % 12); part > 0; --part) {
      text += generated(random, 6);
      text += '\n';
      text += kLines[random() % std::size(kLines)];
    }
    for (const bool stretches : {false, true}) {
      auto read = [&](const TokenSplit& split) {
        std::string out;
        RunsLeftOpen runs;
        try {
          TokenTags tags;
          const auto tokens = tokenize(text, "t.pov", true, &runs, stretches, split, &tags);
          if (tags.size() != tokens.size()) return std::string("tags for other tokens");
          for (std::size_t k = 0; k < tokens.size(); ++k) {
            const Token& token = tokens[k];
            out += std::to_string(static_cast<int>(token.kind)) + ":" +
                   text.substr(token.begin, token.end - token.begin) + "/" +
                   std::to_string(static_cast<int>(tags[k])) + "|";
          }
        } catch (const BundleError& error) {
          return out + "error: " + error.shown();
        }
        return out + " runs " + std::to_string(runs.at_include) + std::to_string(runs.at_end);
      };
      const std::string one = read({SIZE_MAX, 1});
      for (const TokenSplit split : {TokenSplit{1, 2}, TokenSplit{1, 7}, TokenSplit{1, 1000}}) {
        ++split_runs;
        ASSERT_EQ(read(split), one)
            << "at most " << split.pieces << " pieces, stretches " << stretches << ", text:\n"
            << text;
      }
    }
  }
  EXPECT_GT(split_runs, 5000u);
}

TEST(BundleDefinitionPieces, FindTheDefinitionsOfOneWalkInOrder) {
  // Cuts fall inside values, macro bodies and brackets that pair across
  // them, and inside the unclosed ones.
  const auto shown = [](const std::vector<Definition>& found) {
    std::string out;
    for (const Definition& def : found) {
      out += std::to_string(def.kind) + " " + std::to_string(def.begin) + "-" +
             std::to_string(def.end) + " " + std::to_string(def.name_at) +
             (def.prunable ? " P|" : " K|");
    }
    return out;
  };
  std::mt19937 random(51);
  std::size_t split_runs = 0;
  for (int round = 0; round < 700; ++round) {
    MemoryHost host;
    host.files["s.pov"] = generated(random, 40) + "\n#include \"a.inc\"\n" + generated(random, 40);
    host.files["lib/a.inc"] = generated(random, 40);
    host.files["lib/b.inc"] = generated(random, 10);
    Inlined inlined;
    if (!inline_generated(host, inlined)) continue;
    const std::string one = shown(find_definitions(inlined, {SIZE_MAX, 1}));
    for (const DefinitionSplit split : {DefinitionSplit{1, 2, 0}, DefinitionSplit{1, 7, 0},
                                        DefinitionSplit{3, 64, 0}, DefinitionSplit{1, 1000, 0}}) {
      ++split_runs;
      ASSERT_EQ(shown(find_definitions(inlined, split)), one)
          << "at most " << split.pieces << " pieces, scene:\n"
          << host.files["s.pov"] << "\ninclude:\n"
          << host.files["lib/a.inc"];
    }
  }
  EXPECT_GT(split_runs, 2000u);
}

TEST(BundleIncludesAhead, InlineAsReadingThemOneByOne) {
  // The scene's own includes read first and their tokens side by side:
  // files missing, unreadable, failing, included twice, from a macro that
  // writes them or from one another must come out as read in order.
  static const char* const kLines[] = {
      "#include \"a.inc\"\n",
      "#include \"b.inc\"\n",
      "#include \"c\"\n",
      "#include \"none.inc\"\n",
      "#include \"dir.inc\"\n",
      "#include \"s.pov\"\n",
      "#macro W() #include \"w.inc\" #end\n",
      "#fopen F \"w.inc\" write\n",
      "#if (0) #include \"gone.inc\" #end\n",
      "#declare T = texture { U }\n",
      "sphere { T }\n",
      "#local L = 1 +\n",
  };
  static const char* const kIncludes[] = {
      "#declare U = 1;\n",    "/* open\n",          "\"open\n",           "#include \"b.inc\"\n",
      "#include \"c.inc\"\n", "#declare T = 2 +\n", "#declare V = <1, 2",
  };
  std::mt19937 random(61);
  std::size_t errors = 0;
  for (int round = 0; round < 1500; ++round) {
    MemoryHost host;
    std::string scene;
    for (int i = static_cast<int>(random() % 8); i >= 0; --i)
      scene += kLines[random() % std::size(kLines)];
    host.files["s.pov"] = scene;
    for (const char* name : {"lib/a.inc", "lib/b.inc", "c.inc", "w.inc"}) {
      std::string text;
      for (int i = static_cast<int>(random() % 3); i >= 0; --i)
        text += kIncludes[random() % std::size(kIncludes)];
      if (random() % 5 != 0) host.files[name] = text;
    }
    host.others["lib/dir.inc"] = EntryKind::kDirectory;
    auto bundle = [&](std::uint64_t ahead_bytes) {
      try {
        const Inlined inlined =
            inline_scene(host, "s.pov", {"lib"}, kMaxInlinedBytes, true, ahead_bytes);
        std::string out =
            write_bundle(inlined, plan_bundle(inlined, find_definitions(inlined)), {});
        for (const std::string& warning : inlined.warnings)
          out += "\n" + warning;
        return out;
      } catch (const BundleError& error) {
        return "error: " + error.shown();
      }
    };
    const std::string in_order = bundle(UINT64_MAX);
    errors += in_order.rfind("error: ", 0) == 0;
    ASSERT_EQ(bundle(0), in_order) << "scene:\n" << scene;
  }
  EXPECT_GT(errors, 100u);
  EXPECT_LT(errors, 1400u);
}

// The writer's output as the sink is given it, piece by piece.
struct Pieces : ByteSink {
  std::string bytes;
  std::size_t count = 0;
  void write(std::string_view piece) override {
    bytes += piece;
    ++count;
  }
};

TEST(BundleDirectSpans, GiveTheBytesAndLinesOfTheBufferedOutput) {
  // Long spans go to the sink from the source text, between buffered
  // pieces: a CR that ends one and the LF that starts the next count as one
  // line end.
  std::mt19937 random(41);
  std::size_t more_pieces = 0;
  for (int round = 0; round < 1500; ++round) {
    MemoryHost host;
    host.files["s.pov"] =
        generated_long_scene(random) + "\n#include \"a.inc\"\n" + generated_long_scene(random);
    host.files["lib/a.inc"] = generated(random, 30);
    host.files["lib/b.inc"] = generated(random, 20);
    Inlined inlined;
    if (!inline_generated(host, inlined)) continue;
    const Plan plan = plan_bundle(inlined, find_definitions(inlined));
    for (const bool keep_comments : {false, true}) {
      for (const bool compact : {false, true}) {
        WriteOptions options{keep_comments, compact};
        options.direct_bytes = SIZE_MAX;
        Pieces buffered;
        const Written whole = write_bundle(inlined, plan, options, buffered, true);
        ASSERT_EQ(whole.lines, count_lines(buffered.bytes));
        for (const std::size_t direct : {std::size_t{0}, std::size_t{1}, std::size_t{9}}) {
          options.direct_bytes = direct;
          Pieces given;
          const Written written = write_bundle(inlined, plan, options, given, true);
          ASSERT_EQ(given.bytes, buffered.bytes)
              << "spans of " << direct << " bytes or more, keep_comments " << keep_comments
              << " compact " << compact << ", scene:\n"
              << host.files["s.pov"];
          ASSERT_EQ(written.bytes, whole.bytes);
          ASSERT_EQ(written.lines, whole.lines);
          if (given.count > buffered.count) ++more_pieces;
        }
      }
    }
  }
  EXPECT_GT(more_pieces, 1000u);
}

// Scenes for the writer's pieces: long stretches, nested includes, locals
// renamed, data runs, every line end form.
void generate_pieced(std::mt19937& random, MemoryHost& host) {
  host.files["s.pov"] = generated_long_scene(random) + "\n#include \"a.inc\"\n" +
                        generated(random, 30) + "\n#include \"b.inc\"\n" +
                        generated_long_scene(random);
  host.files["lib/a.inc"] =
      generated(random, 40) + "\n#include \"b.inc\"\n" + generated(random, 20);
  host.files["lib/b.inc"] = generated(random, 30);
}

TEST(BundleWriterPieces, GiveTheBytesAndLinesOfOnePiece) {
  // Pieces start where the writer's state is known: at a unit's start,
  // after an include, after a kept token that leaves nothing pending. With
  // no work asked of a piece, every such point is a cut.
  struct Split {
    std::size_t piece_bytes;
    unsigned threads;
    std::size_t direct_bytes;  // views of the source from this length on
    std::size_t ahead_bytes;   // pieces wait for the writes past this much
  };
  static constexpr Split kSplits[] = {
      {0, 1, 1, 0}, {0, 4, std::size_t{64} << 10, 0}, {64, 4, 1, 0}, {64, 4, 1, 200}};
  std::mt19937 random(51);
  std::size_t pieced = 0;
  for (int round = 0; round < 300; ++round) {
    MemoryHost host;
    generate_pieced(random, host);
    Inlined inlined;
    if (!inline_generated(host, inlined)) continue;
    const Plan plan = plan_bundle(inlined, find_definitions(inlined));
    for (const bool keep_comments : {false, true}) {
      for (const bool compact : {false, true}) {
        WriteOptions one{keep_comments, compact};
        one.side_by_side_bytes = SIZE_MAX;
        Pieces whole;
        const Written written_whole = write_bundle(inlined, plan, one, whole, true);
        ASSERT_EQ(written_whole.lines, count_lines(whole.bytes));
        for (const Split split_case : kSplits) {
          WriteOptions split = one;
          split.side_by_side_bytes = 0;
          split.piece_bytes = split_case.piece_bytes;
          split.threads = split_case.threads;
          split.piece_direct_bytes = split_case.direct_bytes;
          split.ahead_bytes = split_case.ahead_bytes;
          Pieces given;
          const Written written = write_bundle(inlined, plan, split, given, true);
          ASSERT_EQ(given.bytes, whole.bytes)
              << "pieces of " << split.piece_bytes << ", " << split.threads
              << " threads, keep_comments " << keep_comments << " compact " << compact
              << ", scene:\n"
              << host.files["s.pov"] << "\na.inc:\n"
              << host.files["lib/a.inc"] << "\nb.inc:\n"
              << host.files["lib/b.inc"];
          ASSERT_EQ(written.bytes, written_whole.bytes);
          ASSERT_EQ(written.lines, written_whole.lines);
          if (given.count > whole.count) ++pieced;
        }
      }
    }
  }
  EXPECT_GT(pieced, 2400u);
}

// A sink that fails once it has been given `limit` bytes, and notes any
// write asked of it after that.
struct Failing : ByteSink {
  std::size_t limit;
  std::string bytes;
  bool failed = false;
  bool written_after = false;
  explicit Failing(std::size_t at) : limit(at) {}
  void write(std::string_view piece) override {
    if (failed) written_after = true;
    if (bytes.size() + piece.size() > limit) {
      failed = true;
      throw std::runtime_error("full");
    }
    bytes += piece;
  }
};

TEST(BundleWriterPieces, WriteNothingAfterAFailedWrite) {
  std::mt19937 random(53);
  std::size_t failures = 0;
  for (int round = 0; round < 300; ++round) {
    MemoryHost host;
    generate_pieced(random, host);
    Inlined inlined;
    if (!inline_generated(host, inlined)) continue;
    const Plan plan = plan_bundle(inlined, find_definitions(inlined));
    const std::string whole = write_bundle(inlined, plan, {});
    if (whole.empty()) continue;
    WriteOptions split;
    split.side_by_side_bytes = 0;
    split.piece_bytes = 0;
    split.threads = 4;
    Failing sink(random() % whole.size());
    EXPECT_THROW(write_bundle(inlined, plan, split, sink), std::runtime_error);
    ASSERT_TRUE(sink.failed);
    ASSERT_FALSE(sink.written_after);
    ASSERT_EQ(sink.bytes, whole.substr(0, sink.bytes.size()));
    ++failures;
  }
  EXPECT_GT(failures, 150u);
}

}  // namespace
}  // namespace skev::bundle
