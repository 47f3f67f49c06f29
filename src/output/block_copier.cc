#include "output/block_copier.h"

#include "run/run_state.h"
#include "text/text.h"

namespace skev {
namespace {

constexpr int kOut = 1;
constexpr int kIn = 2;

// Copies one include file's referenced blocks.
void copy_blocks(RunState& state) {
  Channels& channels = state.channels;
  const DeclarationCatalogue& catalogue = state.catalogue;
  // A declaration line that ended a block is examined next. Its view stays
  // valid: nothing touches the input channel until it has been examined.
  TextView pending;
  bool have_line = false;
  Position at = 0;
  while (have_line || !channels.at_end(kIn)) {
    TextView line;
    if (have_line) {
      line = pending;
      have_line = false;
    } else {
      ++state.location.line;
      line = channels.read_line(kIn);
      at = find_from(1, line, "#declare");
    }
    if (at == 0) continue;
    if (!catalogue.is_referenced(declared_name_view(line, at))) continue;
    channels.write_line(kOut, line);
    for (;;) {
      // Lines that the loop below would copy unchanged go across in bulk.
      state.location.line += channels.copy_plain_lines(kIn, kOut);
      if (channels.at_end(kIn)) break;
      ++state.location.line;
      const TextView next = channels.read_line(kIn);
      at = find_from(1, next, "#declare");
      if (at != 0) {
        pending = next;
        have_line = true;
        break;
      }
      channels.write_line(kOut, next);
      if (next.empty()) break;
    }
  }
}

}  // namespace

void write_pruned_include(RunState& state) {
  Channels& channels = state.channels;
  state.location.line = 0;
  channels.open_channel(kOutputName, kOut, ChannelMode::Output);
  for (int slot = 0; slot < state.includes.count; ++slot) {
    state.location.line = 0;
    channels.open_channel(state.includes.names[slot], kIn, ChannelMode::Input);
    copy_blocks(state);
    channels.close_channel(kIn);
  }
  channels.close_channel(kOut);
}

}  // namespace skev
