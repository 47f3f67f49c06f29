/*
 * Runs parse_options on argument lists and checks both ways it can end: an Options value, or a
 * UsageError whose message must match word for word. Accepted options are flattened into one
 * string by shown, so a case also fails when an option it does not mention gets set.
 */
#include "bundle/options.h"

#include <gtest/gtest.h>

namespace skev::bundle {
namespace {

// The order here is fixed and not that of the arguments. Scene, output and library are written
// even when empty; a flag appears only when set.
std::string shown(const Options& o) {
  std::string out = "scene=" + o.scene + " out=" + o.output + " L=";
  for (const auto& d : o.library)
    out += d + ",";
  if (o.help) out += " help";
  if (o.version) out += " version";
  if (o.stats) out += " stats";
  if (o.keep_comments) out += " keep";
  if (o.compact) out += " compact";
  return out;
}

TEST(BundleOptions, ReadsGnuStyleOptions) {
  // Long names may be cut short, as --st is for --stats. Help and version need no scene file,
  // while a lone - or whatever follows -- is taken as the scene.
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{"s.pov"}, "scene=s.pov out= L="},
      {{"-L", "a", "-Lb", "--library", "c", "--library=d", "s.pov"}, "scene=s.pov out= L=a,b,c,d,"},
      {{"s.pov", "-o", "x.pov"}, "scene=s.pov out=x.pov L="},
      {{"-ox.pov", "s.pov"}, "scene=s.pov out=x.pov L="},
      {{"--output=x.pov", "s.pov"}, "scene=s.pov out=x.pov L="},
      {{"--output", "x.pov", "s.pov"}, "scene=s.pov out=x.pov L="},
      {{"--", "-s.pov"}, "scene=-s.pov out= L="},
      {{
           "-",
       },
       "scene=- out= L="},
      {{"--stats", "--keep-comments", "--compact", "s.pov"},
       "scene=s.pov out= L= stats keep compact"},
      {{"-h"}, "scene= out= L= help"},
      {{"--help", "extra", "words"}, "scene= out= L= help"},
      {{"--version"}, "scene= out= L= version"},
      {{"--lib=a", "--li", "b", "--out", "x.pov", "--st", "--k", "--com", "s.pov"},
       "scene=s.pov out=x.pov L=a,b, stats keep compact"},
      {{"--h"}, "scene= out= L= help"},
  };
  for (const auto& c : cases) {
    try {
      EXPECT_EQ(shown(parse_options(c.args)), c.expected) << c.args[0];
    } catch (const UsageError& error) {
      // Caught here so that one refused case does not keep the later ones from running.
      ADD_FAILURE() << c.args[0] << ": " << error.message;
    }
  }
}

TEST(BundleOptions, RefusesBadCommandLines) {
  // A shortened name is completed before it is reported: --s=1 is refused as --stats=1.
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{}, "no scene file given"},
      {{"a.pov", "b.pov"}, "more than one scene file given: 'b.pov'"},
      {{"-L"}, "option '-L' needs an argument"},
      {{"s.pov", "--output"}, "option '--output' needs an argument"},
      {{"--output=", "s.pov"}, "the output file name is empty"},
      {{"--frobnicate", "s.pov"}, "unknown option '--frobnicate'"},
      {{"-x", "s.pov"}, "unknown option '-x'"},
      {{"--libraryX", "s.pov"}, "unknown option '--libraryX'"},
      {{"--s=1", "s.pov"}, "unknown option '--stats=1'"},
  };
  for (const auto& c : cases) {
    try {
      parse_options(c.args);
      // The first case has no arguments, so args[0] must not be read for it.
      ADD_FAILURE() << "accepted: " << (c.args.empty() ? "(nothing)" : c.args[0]);
    } catch (const UsageError& error) {
      EXPECT_EQ(error.message, c.expected);
    }
  }
}

}  // namespace
}  // namespace skev::bundle
