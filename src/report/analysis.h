// What skev-report finds out about one run: skev's include list, catalogue,
// marking and closure, computed by skev's own passes on a run state, with
// where each line came from; and the warnings about what the pruned include
// will probably miss. Nothing is written: the block copier's rule is applied
// to the include files' lines in memory.
#ifndef SKEV_REPORT_ANALYSIS_H_
#define SKEV_REPORT_ANALYSIS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "report/source_file.h"
#include "text/text.h"

namespace skev {
struct RunState;
}

namespace skev::report {

class ReportHost;

// A run that cannot be reported on: the message names the file.
struct ReportError {
  int status;
  std::string message;
};

inline constexpr int kSceneFile = 0;  // files[0] is the scene; files[k] the k-th listed include

struct Place {
  int file = -1;  // -1: nowhere
  int line = 0;   // 1-based
};

// An "#include" directive of the scene as skev reads it.
struct IncludeDirective {
  int line = 0;
  Text name;              // empty when skev finds no name on the line
  bool has_name = false;  // a name stood between two quotes where skev looks
  bool left_out = false;  // the include argument covers it
};

// A declaration block by the block copier's rule.
struct Block {
  int file = 0;
  int first = 0;  // 1-based line of the declaration line
  int last = 0;   // 1-based, inclusive
};

struct Declaration {
  Place at;
  Text name;  // as catalogued
  int name_id = -1;
  bool kept = false;
  Place first_use;        // the line whose marking kept it
  int used_by = -1;       // the declaration whose kept block holds that line; -1: the scene
  int block = -1;         // its block
  Text identifier;        // the identifier the renderer sees declared, when it differs
  bool odd_name = false;  // the catalogued name is not that identifier
};

struct Finding {
  Place at;
  int column = 0;  // 0-based offset of what the finding is about, -1 for the whole line
  std::string kind;
  Text subject;  // the name or the directive concerned
  std::string message;
};

struct Totals {
  std::int64_t lines = 0, bytes = 0;            // of the listed include files, as skev reads them
  std::int64_t kept_lines = 0, kept_bytes = 0;  // of the pruned include, CR LF counted
};

// Warnings (what the pruned include will probably miss) and notes (what it
// leaves out, probably harmlessly), in the order they are found.
struct Findings {
  std::vector<Finding> warnings;
  std::vector<Finding> notes;
  void append(Findings&& more);
};

struct Analysis {
  Text pov_argument;
  Text inc_argument;
  std::vector<SourceFile> files;
  std::vector<IncludeDirective> directives;
  std::vector<Declaration> declarations;  // catalogue order
  std::vector<Block> blocks;
  std::vector<Place> output;  // the pruned include, line by line
  int writes = 0;             // how many times skev writes it
  std::vector<Finding> warnings;
  std::vector<Finding> notes;
  Totals totals;
};

struct Options {
  // Where an include file's own "#include" files are looked up when they are
  // not in the current directory.
  std::vector<std::string> library;
};

// Runs skev's passes on `state` (its word table and both arguments set, both
// channels closed) and everything the report shows. Raises ReportError.
Analysis analyse(RunState& state, ReportHost& host, const Options& options);

}  // namespace skev::report

#endif  // SKEV_REPORT_ANALYSIS_H_
