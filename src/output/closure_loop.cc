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
    std::int64_t current = 0;
    while (!state.channels.at_end(1)) {
      ++state.location.line;
      const TextView line = state.channels.read_line(1);
      ++current;
      mark_line(state, line);
    }
    state.channels.close_channel(1);
    if (current == previous) end_run(state);
    previous = current;
    state.location = {kStepRewrite, 0};
    write_pruned_include(state);
  }
}

}  // namespace skev
