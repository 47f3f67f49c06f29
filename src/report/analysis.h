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

#include "host/pieces.h"
#include "report/source_file.h"
#include "text/text.h"

namespace skev {
struct RunState;
}

namespace skev::report {

class ReportHost;

// A run that cannot be reported on, shown as "path:line:col: error: message"
// (or "path: error: message" when no line is concerned).
inline constexpr int kReportFileErrorStatus = 1;

struct ReportError {
  int status;
  std::string message;
  std::string path;  // as shown; empty: none
  int line = 0;      // 1-based; 0: none
  int column = 0;    // 1-based
};

inline constexpr int kSceneFile = 0;  // files[0] is the scene; files[k] the k-th listed include

struct Place {
  int file = -1;  // -1: nowhere
  int line = 0;   // 1-based
};

// An "#include" directive of the scene as skev reads it.
struct IncludeDirective {
  int line = 0;
  int column = 0;         // 0-based offset of its "#include"
  Text name;              // empty when skev finds no name on the line
  Text written;           // the name as the line spells it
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
  Place at;        // nowhere when it is about a file that is not read, named by `path`
  int column = 0;  // 0-based offset of what the finding is about, -1 for the whole line
  std::string kind;
  Text subject;         // the name or the directive concerned
  std::string message;  // what is wrong, in a line
  std::string detail;   // why, as skev and the renderer read the files
  std::string fix;      // what to do about it
  std::string path;     // for a finding that stands nowhere: the file it is about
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

// Findings of one kind in one file, shown once: the first in full, with how
// many there are and where the others stand.
struct Diagnostic {
  bool warning = true;        // of the warnings, else of the notes
  std::vector<int> findings;  // their indices, in order; the first is shown in full
};

// How skev would end in this directory.
struct PredictedEnd {
  int error_number = 0;  // 0: the normal end
  std::string why;       // what in this directory makes it so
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
  PredictedEnd predicted_end;
  // The warnings, then the notes, grouped: findings of one kind about one
  // file form one diagnostic, which stands where its first finding does.
  std::vector<Diagnostic> diagnostics;

  const Finding& finding_of(const Diagnostic& diagnostic, std::size_t i) const {
    return (diagnostic.warning ? warnings : notes)[diagnostic.findings[i]];
  }
};

struct Options {
  // Where an include file's own "#include" files are looked up when they are
  // not in the current directory.
  std::vector<std::string> library;
  // Work done side by side on a big run: a file of twice this many bytes
  // has its line tables made in pieces of this size, the scene is read for
  // names in such pieces, and a run whose files hold eight times this has
  // its checks made at the same time. Tests make it small to go those ways.
  std::size_t piece_bytes = kPieceBytes;
};

// Runs skev's passes on `state` (its word table and both arguments set, both
// channels closed) and everything the report shows. Raises ReportError.
Analysis analyse(RunState& state, ReportHost& host, const Options& options);

}  // namespace skev::report

#endif  // SKEV_REPORT_ANALYSIS_H_
