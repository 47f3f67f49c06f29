// The first phase of the report: skev's own passes (include list, catalogue,
// marking, closure) replayed on a run state, with every file read through
// skev's channel so that its lines are exactly skev's lines, and the pruned
// include collected in memory instead of written. Records which line first
// marked each name, so that every kept declaration has its chain.
#ifndef SKEV_REPORT_REPLAY_H_
#define SKEV_REPORT_REPLAY_H_

#include <vector>

#include "report/analysis.h"

namespace skev {
struct RunState;
}

namespace skev::report {

class ReportHost;

// Where each line of each include file stands: files[f] line n is
// [f][n - 1]; the scene's entries, [kSceneFile], are empty.
struct LineIndex {
  std::vector<std::vector<int>> block_of_line;  // its block's index, or -1
  std::vector<std::vector<char>> kept;          // the pruned include holds it
};

struct Replay {
  Analysis analysis;  // arguments, files, directives, blocks, declarations, output, writes
  LineIndex index;
};

// Raises ReportError where skev would not end normally while reading.
// `every_reading` marks with every kept line at every reading of the closure,
// the plain way, instead of with each line once: for tests.
Replay replay_passes(RunState& state, ReportHost& host, bool every_reading = false);

// The message for a refusal with skev's error number `error_number`.
std::string refusal_text(int error_number);

}  // namespace skev::report

#endif  // SKEV_REPORT_REPLAY_H_
