// The closure loop: reads "skeved.inc" back, marks what its lines use, and
// rewrites it, until two readings count the same number of lines; then the
// run ends normally.
#ifndef SKEV_OUTPUT_CLOSURE_LOOP_H_
#define SKEV_OUTPUT_CLOSURE_LOOP_H_

namespace skev {

struct RunState;

// Never returns: ends the run through end_run once the output is stable.
[[noreturn]] void close_over_references(RunState& state);

}  // namespace skev

#endif  // SKEV_OUTPUT_CLOSURE_LOOP_H_
