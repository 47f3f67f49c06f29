#include "output/block_copier.h"

#include "run/run_state.h"
#include "text/text.h"

namespace skev {
namespace {

constexpr int kOut = 1;
constexpr int kIn = 2;

// An include file on channel 2, counting its lines for the failure report;
// plain block lines go straight across to skeved.inc in bulk.
class IncludeSource {
 public:
  explicit IncludeSource(RunState& state) : state_(state) {}
  bool at_end() { return state_.channels.at_end(kIn); }
  TextView read_line() {
    ++state_.location.line;
    return state_.channels.read_line(kIn);
  }
  void keep_plain_lines() { state_.location.line += state_.channels.copy_plain_lines(kIn, kOut); }
  void pass_plain_lines() { state_.location.line += state_.channels.skip_lines_without(kIn, '#'); }

 private:
  RunState& state_;
};

}  // namespace

void write_pruned_include(RunState& state) {
  Channels& channels = state.channels;
  state.location.line = 0;
  channels.open_channel(kOutputName, kOut, ChannelMode::Output);
  for (int slot = 0; slot < state.includes.count; ++slot) {
    state.location.line = 0;
    channels.open_channel(state.includes.names[slot], kIn, ChannelMode::Input);
    IncludeSource source(state);
    for_each_kept_line(state.catalogue, source,
                       [&](TextView line) { channels.write_line(kOut, line); });
    channels.close_channel(kIn);
  }
  channels.close_channel(kOut);
}

}  // namespace skev
