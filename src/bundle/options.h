// skev-bundle's command line: GNU-style options (-L DIR, -LDIR, --library
// DIR, --library=DIR, `--` ending the options) and one scene file.
#ifndef SKEV_BUNDLE_OPTIONS_H_
#define SKEV_BUNDLE_OPTIONS_H_

#include <string>
#include <vector>

namespace skev::bundle {

struct Options {
  std::vector<std::string> library;
  std::string output;  // "" is standard output
  std::string scene;
  bool help = false;
  bool version = false;
  bool stats = false;
  bool keep_comments = false;
  bool compact = false;
};

// Throws UsageError for an unknown option, a missing argument, or not
// exactly one scene (unless --help or --version is given).
Options parse_options(const std::vector<std::string>& arguments);

struct UsageError {
  std::string message;
};

}  // namespace skev::bundle

#endif  // SKEV_BUNDLE_OPTIONS_H_
