// The bundle as a whole, on files held in memory: what is inlined, what is
// kept and left out, and how the kept text is written.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bundle/bundle_command.h"
#include "bundle/bundle_error.h"
#include "bundle/host.h"
#include "bundle/inliner.h"

namespace skev::bundle {
namespace {

// The scene is s.pov and lib is the one library directory, so #include "a" is found as lib/a.inc.
// A BundleError passes through to the caller.
std::string bundle_of(const std::map<std::string, std::string>& files, bool keep_comments = false,
                      bool compact = false) {
  MemoryHost host;
  for (const auto& [path, text] : files)
    host.files[path] = text;
  return make_bundle(host, "s.pov", {"lib"}, keep_comments, compact);
}

// kept and left_out hold pieces of text looked for anywhere in the bundle, so order is not
// checked. A bare name such as Blue in left_out rules out uses as well as the definition.
struct PruneCase {
  const char* what;
  std::map<std::string, std::string> files;
  std::vector<std::string> kept, left_out;
};

// A definition may go only if nothing kept names it and evaluating it changes nothing else. rand()
// moves a random stream on and a macro call can run other statements, so R and M stay although
// unused, and they keep Seed and Make alive. Where the end of a definition is unclear, as in 1 2
// sphere, it stays, because a wrong cut would damage the code after it.
TEST(BundlePruning, KeepsWhatIsUsedAndWhatCanHaveEffects) {
  // In the fixed-point row the scene uses C, C uses B and B uses A, so all three stay; only D uses
  // E and nothing uses D, so both go. N is named only by its own redefinition, which does not
  // count. Gone[0] = 1 is no use of Gone either, while Used[1] = 3 has to stay with Used.
  const PruneCase cases[] = {
      {"unused definitions go, used ones stay",
       {{"s.pov", "#include \"a.inc\"\nsphere { 0, 1 pigment { Red } }\n"},
        {"lib/a.inc", "#declare Red = rgb x;\n#declare Blue = rgb z;\n"}},
       {"#declare Red = rgb x;", "sphere { 0, 1 pigment { Red } }"},
       {"Blue", "#include"}},
      {"use through kept definitions, to a fixed point",
       {{"s.pov", "#include \"a.inc\"\nobject { C }\n"},
        {"lib/a.inc",
         "#declare A = 1;\n#declare B = A * 2;\n#declare C = sphere { 0, B }\n"
         "#declare D = sphere { 0, E }\n#declare E = 3;\n"}},
       {"#declare A = 1;", "#declare B = A * 2;", "#declare C = sphere { 0, B }"},
       {"#declare D", "#declare E"}},
      {"layered textures are one value",
       {{"s.pov", "#include \"a.inc\"\nplane { y, 0 }\n"},
        {"lib/a.inc",
         "#declare T = texture { pigment { P } }\n  texture { finish { F } }\n"
         "#declare P = rgb 1;\n"}},
       {"plane"},
       {"texture", "finish", "#declare P"}},
      {"a name in #ifdef, #ifndef, #undef or a string is a use",
       {{"s.pov",
         "#include \"a.inc\"\n#ifdef(A) #end #ifndef(B) #end #undef C\n"
         "#declare S = Parse_String(\"D + 1\");\n"},
        {"lib/a.inc",
         "#declare A = 1;\n#declare B = 2;\n#declare C = 3;\n#declare D = 4;\n"
         "#declare E = 5;\n#macro Parse_String(S) #end\n"}},
       {"#declare A = 1;", "#declare B = 2;", "#declare C = 3;", "#declare D = 4;",
        "#macro Parse_String"},
       {"#declare E"}},
      {"definitions with possible effects stay",
       {{"s.pov", "#include \"a.inc\"\n"},
        {"lib/a.inc",
         "#declare R = rand(Seed);\n#declare M = Make();\n#declare I = #if (1) 1 #else 2 #end;\n"
         "#macro Make() 1 #end\n#declare Seed = seed(1);\n#declare Plain = 1;\n"}},
       {"#declare R = rand(Seed);", "#declare M = Make();", "#declare I = #if", "#macro Make",
        "#declare Seed = seed(1);"},
       {"Plain"}},
      {"directives and other statements stay",
       {{"s.pov", "#include \"a.inc\"\n"},
        {"lib/a.inc",
         "#ifndef(A_Inc)\n#declare A_Inc = version;\n#version 3.5;\n#default { finish { F } }\n"
         "light_source { 0, 1 }\n#version A_Inc;\n#end\n#declare F = 1;\n"}},
       {"#ifndef(A_Inc)", "#declare A_Inc = version;", "#version 3.5;", "#default",
        "light_source { 0, 1 }", "#version A_Inc;", "#declare F = 1;"},
       {}},
      {"a definition whose end is not certain stays",
       {{"s.pov", "#include \"a.inc\"\n"}, {"lib/a.inc", "#declare U = 1 2 sphere { 0, 1 }\n"}},
       {"#declare U = 1 2 sphere { 0, 1 }"},
       {}},
      {"redefinitions go together, and self-use is no use",
       {{"s.pov", "#declare N = 1;\n#declare N = N + 1;\n#declare K = 1;\nsphere { 0, K }\n"}},
       {"#declare K = 1;"},
       {"#declare N"}},
      {"unused macros go, macros used stay with what their bodies use",
       {{"s.pov", "#include \"a.inc\"\nobject { Used(1) }\n"},
        {"lib/a.inc",
         "#macro Used(X) sphere { 0, X * Size } #end\n#macro Unused() #if (1) #end #end\n"
         "#declare Size = 2;\n"}},
       {"#macro Used(X)", "#declare Size = 2;"},
       {"Unused"}},
      {"array values and element assignments",
       {{"s.pov", "#include \"a.inc\"\nsphere { 0, Used[0] }\n"},
        {"lib/a.inc",
         "#declare Used = array[2] { 1, 2 }\n#declare Used[1] = 3;\n"
         "#declare Gone = array[2];\n#declare Gone[0] = 1;\n#declare V = <1, <2>.x, 3>;\n"}},
       {"#declare Used = array[2] { 1, 2 }", "#declare Used[1] = 3;"},
       {"Gone", "#declare V"}},
  };
  for (const auto& c : cases) {
    const std::string out = bundle_of(c.files);
    for (const auto& text : c.kept)
      EXPECT_NE(out.find(text), std::string::npos) << c.what << ": lost " << text << "\n" << out;
    for (const auto& text : c.left_out)
      EXPECT_EQ(out.find(text), std::string::npos) << c.what << ": kept " << text << "\n" << out;
  }
}

// POV-Ray drops a file's top-level #local names when the file ends, but inlined text has no such
// end. Without new names the scene's R would go from 5 to 5 + 1 = 6 and then to 6 * 2 = 12, and
// the sphere would get 12 in place of 5.
TEST(BundlePruning, KeepsAnIncludesTopLevelLocalsToTheInclude) {
  const std::string out =
      bundle_of({{"s.pov", "#declare R = 5;\n#include \"a.inc\"\nsphere { 0, R }\n"},
                 {"lib/a.inc",
                  "#local R = R + 1;\n#local R = R * 2;\n#macro M() R #end\n#declare Out = M();\n"
                  "#include \"b.inc\"\n"},
                 {"lib/b.inc", "#declare Seen = R;\n"}});
  // The first local's value still sees the scene's R; later uses see the
  // local, in macro bodies and nested includes too; the scene's R after the
  // include is its own.
  EXPECT_NE(out.find("#local R_L1 = R + 1;"), std::string::npos) << out;
  EXPECT_NE(out.find("#local R_L1 = R_L1 * 2;"), std::string::npos) << out;
  // M stays because Out calls it, and a definition with a macro call is kept even when unused.
  EXPECT_NE(out.find("#macro M() R_L1 #end"), std::string::npos) << out;
  EXPECT_NE(out.find("sphere { 0, R }"), std::string::npos) << out;
  EXPECT_EQ(out.find("Seen"), std::string::npos) << out;
}

// A definition and a box come before the #local here. The renaming must still happen, or K = 2
// would replace the scene's K = 1 before the sphere reads it.
TEST(BundlePruning, RenamesALocalThatOtherCodeOfTheIncludeComesBefore) {
  const std::string out = bundle_of(
      {{"s.pov", "#declare K = 1;\n#include \"a.inc\"\nsphere { K, Out }\n"},
       {"lib/a.inc", "#declare Pre = 1;\nbox { Pre, 2 }\n#local K = 2;\n#declare Out = K;\n"}});
  EXPECT_NE(out.find("#local K_L1 = 2;"), std::string::npos) << out;
  EXPECT_NE(out.find("#declare Out = K_L1;"), std::string::npos) << out;
  EXPECT_NE(out.find("sphere { K, Out }"), std::string::npos) << out;
}

// X_L1 is already a name in both files, so the number moves on to 2. Taking X_L1 for the local
// would merge it with the declared X_L1 that the sphere uses.
TEST(BundlePruning, LocalNamesNeverCollideWithNamesInTheBundle) {
  const std::string out = bundle_of({{"s.pov", "#include \"a.inc\"\nsphere { X_L1, 1 }\n"},
                                     {"lib/a.inc", "#local X = 1;\n#declare X_L1 = X;\n"}});
  EXPECT_NE(out.find("#local X_L2 = 1;"), std::string::npos) << out;
  EXPECT_NE(out.find("#declare X_L1 = X_L2;"), std::string::npos) << out;
}

// Whole outputs are compared, so spacing and line ends count. In the first row the unused B goes
// and the three empty lines after A shrink to one. The rest of the scene's #include line, its
// comment, follows the inlined text.
TEST(BundleWriter, CopiesTheSceneAndTheKeptCodeOfIncludes) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    bool keep_comments, compact;
    std::string expected;
  } cases[] = {
      {"scene comments stay, include comments go, CR LF kept",
       {{"s.pov", "// scene\r\n#include \"a\" // why\r\nsphere { 0, A } /* end */\r\n"},
        {"lib/a.inc", "// about a\r\n#declare A = 1; // one\r\n\r\n\r\n\r\n#declare B = 2;\r\n"}},
       false,
       false,
       "// scene\r\n#declare A = 1;\r\n\r\n// why\r\nsphere { 0, A } /* end */\r\n"},
      {"kept comments of includes, with markers",
       {{"s.pov", "#include \"a\"\nA\n"}, {"lib/a.inc", "// about a\n#declare A = 1; // one\n"}},
       true,
       false,
       "// ---- begin lib/a.inc ----\n// about a\n#declare A = 1; // one\n"
       "// ---- end lib/a.inc ----\nA\n"},
      {"compact drops the scene's comments and blank lines",
       {{"s.pov", "// scene\n\n\n#declare Z = 1; /* c */ sphere { 0, Z }\n\n\n"}},
       false,
       true,
       "\n#declare Z = 1; sphere { 0, Z }\n"},
      {"tokens stay apart where a comment or a definition stood",
       {{"s.pov", "a/**/b #declare Q = 1;c\n"}},
       false,
       true,
       "a b c\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bundle_of(c.files, c.keep_comments, c.compact), c.expected) << c.what;
}

TEST(BundleInliner, RefusesWhatPovRayCannotRead) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    std::string expected;
  } cases[] = {
      {"missing include",
       {{"s.pov", "\n  #include \"gone\"\n"}},
       "s.pov:2:3: error: include file \"gone\" not found (searched the current directory, lib)"},
      {"self include",
       {{"s.pov", "#include \"s.pov\"\n"}},
       "s.pov:1:1: error: \"s.pov\" includes itself"},
      {"unterminated in an include",
       {{"s.pov", "#include \"a\"\n"}, {"lib/a.inc", "x /*"}},
       "lib/a.inc:1:3: error: unterminated comment"},
      {"nesting too deep",
       {{"s.pov", "#include \"a\"\n"},
        {"lib/a.inc", "#include \"b\"\n"},
        {"lib/b.inc", "#include \"a\"\n"}},
       "lib/a.inc:1:1: error: too many nested include files (POV-Ray allows 31)"},
      {"missing scene", {}, "s.pov:1:1: error: cannot read: no such file"},
  };
  for (const auto& c : cases) {
    try {
      bundle_of(c.files);
      // Reached only when nothing was thrown; without it such a case would pass unnoticed.
      ADD_FAILURE() << c.what << ": no error";
    } catch (const BundleError& error) {
      EXPECT_EQ(error.shown(), c.expected) << c.what;
    }
  }
}

TEST(BundleInliner, ReadsDirectoriesAndDevicesNever) {
  for (const auto kind : {EntryKind::kDirectory, EntryKind::kOther}) {
    MemoryHost host;
    host.files["s.pov"] = "#include \"d.inc\"\n";
    // The name exists in the host but not as a regular file, so the error has to say that it
    // cannot be read, not that it was not found.
    host.others["d.inc"] = kind;
    try {
      make_bundle(host, "s.pov", {});
      ADD_FAILURE() << "no error";
    } catch (const BundleError& error) {
      EXPECT_EQ(error.shown().rfind("s.pov:1:1: error: cannot read include file \"d.inc\": ", 0),
                0u)
          << error.shown();
    }
  }
}

TEST(BundleInliner, LeavesIncludesThatAMacroReadsWhenItRuns) {
  // The macro writes tmp.txt before including it, so its content at bundling time is not what the
  // macro will read. later.inc is in no directory yet, so its directive stays too. b.inc is
  // present and not written by the macro, so it is inlined into the body.
  const std::string out =
      bundle_of({{"s.pov", "#include \"a\"\n#declare V = P(\"1\");\n"},
                 {"lib/a.inc",
                  "#macro P(S)\n#fopen F \"tmp.txt\" write\n#fclose F\n#include \"tmp.txt\"\n"
                  "#include \"later.inc\"\n#include \"b.inc\"\n#end\n"},
                 {"tmp.txt", "stale"},
                 {"lib/b.inc", "#declare InB = 1;\n"}});
  EXPECT_NE(out.find("#include \"tmp.txt\""), std::string::npos) << out;
  EXPECT_NE(out.find("#include \"later.inc\""), std::string::npos) << out;
  EXPECT_EQ(out.find("stale"), std::string::npos) << out;
  EXPECT_NE(out.find("#declare InB = 1;"), std::string::npos) << out;
}

TEST(BundleInliner, LeavesAMissingIncludeInAConditionalBlockWithAWarning) {
  MemoryHost host;
  host.files["s.pov"] = "#ifdef(Extras)\n  #include \"extras.inc\"\n#end\n#include \"gone\"\n";
  try {
    make_bundle(host, "s.pov", {});
    ADD_FAILURE() << "a missing include outside any block must be an error";
  } catch (const BundleError& error) {
    EXPECT_EQ(error.shown().rfind("s.pov:4:1: error: include file \"gone\" not found", 0), 0u);
  }
  host.files["s.pov"] = "#ifdef(Extras)\n  #include \"extras.inc\"\n#end\n";
  // The text from make_bundle carries no warnings, so they are read from inline_scene.
  const Inlined inlined = inline_scene(host, "s.pov", {});
  EXPECT_EQ(inlined.warnings,
            (std::vector<std::string>{"s.pov:2:3: warning: include file \"extras.inc\" not found; "
                                      "left as it stands"}));
  EXPECT_EQ(make_bundle(host, "s.pov", {}), host.files["s.pov"]);
}

}  // namespace
}  // namespace skev::bundle
