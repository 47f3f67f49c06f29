/*
 * Runs small scenes through the inliner and the definition finder, then compares the source text
 * and the keep-or-drop mark of each definition found with a table of expected strings. A scene
 * lives in memory as a single file, so the token offsets that come back can be used directly to
 * cut the scene's own text. One further scene nests a vector very deeply to check that the finder
 * gives up on the value and keeps the definition.
 */
#include "bundle/definitions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle/host.h"
#include "bundle/inliner.h"

namespace skev::bundle {
namespace {

// Each definition as its text from first to last token, with P when it may
// be left out and K when it must stay.
std::vector<std::string> definitions_of(const std::string& scene) {
  MemoryHost host;
  host.files["s.pov"] = scene;
  const Inlined inlined = inline_scene(host, "s.pov", {});
  std::vector<std::string> shown;
  for (const Definition& def : find_definitions(inlined)) {
    const Token& first = inlined.token(def.begin);
    // `end` is one past the definition's last token, so the last one is at `end - 1`.
    const Token& last = inlined.token(def.end - 1);
    // Cut from the scene, not joined from tokens, so spaces and line breaks inside a definition
    // show up in the expected text, as in the `texture` case that runs over a line end.
    shown.push_back(std::string(def.prunable ? "P " : "K ") +
                    scene.substr(first.begin, last.end - first.begin));
  }
  return shown;
}

TEST(BundleDefinitions, FindsWhereEachDefinitionEnds) {
  struct Case {
    std::string scene;
    // In source order; empty when nothing is found, as for the macro whose only `#end` closes its
    // `#if`.
    std::vector<std::string> expected;
  } cases[] = {
      {"#declare A = 1; sphere { 0, A }", {"P #declare A = 1;"}},
      {"#declare A = 1 + B * (2 - C[1]) #declare B = 2;",
       {"P #declare A = 1 + B * (2 - C[1])", "P #declare B = 2;"}},
      {"#local V = <1, 2, 3>.x * -<0, 1, 0>; x", {"P #local V = <1, 2, 3>.x * -<0, 1, 0>;"}},
      {"#declare C = color rgb <1, 0, 0> filter 0.5; x",
       {"P #declare C = color rgb <1, 0, 0> filter 0.5;"}},
      {"#declare O = sphere { 0, 1 } box { 0, 1 }", {"P #declare O = sphere { 0, 1 }"}},
      {"#declare O = sphere { 0, 1 }; box { 0, 1 }", {"P #declare O = sphere { 0, 1 };"}},
      {"#declare T = texture { a } texture { b }\ntexture { c } plane { y, 0 }",
       {"P #declare T = texture { a } texture { b }\ntexture { c }"}},
      {"#declare P = pigment { a } pigment { b }", {"P #declare P = pigment { a }"}},
      {"#declare F = function(x, y) { x * y } F", {"P #declare F = function(x, y) { x * y }"}},
      {"#declare F = function { x } F", {"P #declare F = function { x }"}},
      {"#declare Arr = array[2][3] { {1}, {2} } x", {"P #declare Arr = array[2][3] { {1}, {2} }"}},
      {"#declare Arr[1][2] = 5; x", {"P #declare Arr[1][2] = 5;"}},
      {"#declare S = \"a;b\" #end", {"P #declare S = \"a;b\""}},
      {"#declare C = (A ? B : D); x", {"P #declare C = (A ? B : D);"}},
      // Side effects, or an end that cannot be told.
      {"#declare R = rand(S); x", {"K #declare R = rand(S);"}},
      {"#macro M() 1 #end #declare V = 2 * M(); x",
       {"P #macro M() 1 #end", "K #declare V = 2 * M();"}},
      {"#declare I = #if (1) 2 #else 3 #end ;", {"K #declare I ="}},
      {"#declare U = 1 2 sphere", {"K #declare U = 1"}},
      {"#declare U = sphere { 0, 1", {"K #declare U ="}},
      {"#declare = 1;", {"K #declare"}},
      {"#declare X; y", {"K #declare X"}},
      // Macros pair with their own #end through nested blocks.
      {"#macro M(A) #if (A) #while (0) #end #end #end x",
       {"P #macro M(A) #if (A) #while (0) #end #end #end"}},
      {"#macro M() #if (1) #end", {}},
      // A definition inside a macro body belongs to the macro.
      {"#macro M() #declare In = 1; #end", {"P #macro M() #declare In = 1; #end"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(definitions_of(c.scene), c.expected) << c.scene;
}

TEST(BundleDefinitions, LeavesDeepVectorsUncertainInsteadOfRecursingWithoutEnd) {
  // The 100000 open brackets are never closed, so a finder that recursed once for each could
  // exhaust the stack.
  const std::string deep = "#declare V = " + std::string(100000, '<') + "1;";
  const auto found = definitions_of(deep);
  // Stops the test here on a wrong count, since `found[0]` is read next.
  ASSERT_EQ(found.size(), 1u);
  // The text ends at `=`: no part of the uncertain value is counted in, as with the unclosed
  // `sphere` above.
  EXPECT_EQ(found[0], "K #declare V =");
}

}  // namespace
}  // namespace skev::bundle
