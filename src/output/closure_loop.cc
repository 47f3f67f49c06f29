/*
 * Alternates marking names from the output with rebuilding it from the includes, since a kept
 * block can reference further blocks.
 */
#include "output/closure_loop.h"

#include <cstdint>

#include "output/block_copier.h"
#include "run/run_ends.h"
#include "run/run_state.h"
#include "scan/marking.h"

namespace skev {

void close_over_references(RunState& state) {
  // 64-bit counts: generated mesh includes pass 32,767 lines with ease.
  std::int64_t previous = -1;
  for (;;) {
    state.location = {kStepReread, 0};
    state.channels.open_channel(kOutputName, 1, ChannelMode::Input);
    const auto current = static_cast<std::int64_t>(mark_lines_of(state, 1));
    // Frees channel 1, which write_pruned_include opens again for output.
    state.channels.close_channel(1);
    // No count equals the initial -1, so the first reading leads to a rewrite.
    if (current == previous) end_run(state);
    previous = current;
    state.location = {kStepRewrite, 0};
    write_pruned_include(state);
  }
}

}  // namespace skev
