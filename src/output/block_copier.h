// The block copier: writes "skeved.inc" with every declaration block of the
// listed include files whose name is referenced, unchanged and in order. A
// block is a declaration line and what follows it, up to and including the
// first empty line, or up to and not including the next line that holds
// "#declare", or to the end of its file.
#ifndef SKEV_OUTPUT_BLOCK_COPIER_H_
#define SKEV_OUTPUT_BLOCK_COPIER_H_

#include <cstdint>

namespace skev {

struct RunState;

inline constexpr char kOutputName[] = "skeved.inc";

// Rewrites "skeved.inc" from the include files with the flags as they stand.
// Its opens are unguarded: failures end the run through the failure report.
void write_pruned_include(RunState& state);

}  // namespace skev

#endif  // SKEV_OUTPUT_BLOCK_COPIER_H_
