// The first phase of the report: skev's own passes (include list, catalogue,
// marking, closure) replayed on a run state, with every file read through
// skev's channel so that its lines are exactly skev's lines, and the pruned
// include collected in memory instead of written. Records which line first
// marked each name, so that every kept declaration has its chain.
#ifndef SKEV_REPORT_REPLAY_H_
#define SKEV_REPORT_REPLAY_H_

#include <cstddef>
#include <functional>
#include <vector>

#include "report/analysis.h"

namespace skev {
struct RunState;
}

namespace skev::report {

class ReportHost;

// Where each line of each include file stands. A line's block is found
// among its file's blocks, not kept per line: a mesh's block is a million
// lines, and the files' bytes are what the report should cost.
class LineIndex {
 public:
  // files[f] line n is kept[f][n - 1]; the scene's entries, [kSceneFile], are empty.
  std::vector<std::vector<char>> kept;  // the pruned include holds it

  // `blocks` in file and line order, each file's together, for `files` files.
  void set_blocks(const std::vector<Block>& blocks, std::size_t files);
  int block_of(int file, int line) const;  // its block's index, or -1

 private:
  std::vector<Block> blocks_;
  std::vector<int> first_block_;  // per file, and one past the last: its first block
};

struct Replay {
  Analysis analysis;  // arguments, files, directives, blocks, declarations, output, writes
  LineIndex index;
};

// Raises ReportError where skev would not end normally while reading.
// `every_reading` marks with every kept line at every reading of the closure,
// the plain way, instead of with each line once: for tests.
// Work done beside skev's marking: once the files are read and the blocks
// known, `beside` is asked for it (an empty function: none), and what it
// returns runs on a thread of its own, joined when the marking ends, before
// its results are handed out or its failure raised. The work must not
// raise, and reads only the files and the declarations' names; when no
// thread can be started it is not done at all.
using BesideMarking = std::function<std::function<void()>(const Analysis& read)>;

// A file of twice `piece_bytes` has its line tables made in such pieces.
Replay replay_passes(RunState& state, ReportHost& host, bool every_reading = false,
                     std::size_t piece_bytes = kPieceBytes, const BesideMarking& beside = {});

// The message for a refusal with skev's error number `error_number`.
std::string refusal_text(int error_number);

}  // namespace skev::report

#endif  // SKEV_REPORT_REPLAY_H_
