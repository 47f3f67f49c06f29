#include "run/passes.h"

#include <cstdint>
#include <string>

#include "failure/run_failure.h"
#include "output/block_copier.h"
#include "run/run_ends.h"
#include "run/run_state.h"

namespace skev {

void collect_includes(RunContext& run, TextView pov_argument, TextView inc_argument,
                      IncludeList& list) {
  open_guarded(run, pov_argument, kReadChannel);
  for (;;) {
    // Only lines holding "#include" can name an include; the rest go by in bulk.
    run.location.line += run.channels.skip_lines_without(kReadChannel, "#include");
    if (run.channels.at_end(kReadChannel)) break;
    ++run.location.line;
    const TextView line = run.channels.read_line(kReadChannel);
    std::optional<Text> name = listed_include_of(line, inc_argument);
    if (name) list.add(std::move(*name));
  }
  run.channels.close_channel(kReadChannel);
}

void build_catalogue(RunContext& run, const IncludeList& includes,
                     DeclarationCatalogue& catalogue) {
  for (int slot = 0; slot < includes.count; ++slot) {
    run.location.line = 0;
    open_guarded(run, includes.names[slot], kReadChannel);
    for (;;) {
      // Only lines holding "#declare" make entries; the rest go by in bulk.
      run.location.line += run.channels.skip_lines_without(kReadChannel, "#");
      if (run.channels.at_end(kReadChannel)) break;
      ++run.location.line;
      const TextView line = run.channels.read_line(kReadChannel);
      const Position p = declaration_at(line);
      if (p != 0) catalogue.add(declared_name_of(line, p));
    }
    run.channels.close_channel(kReadChannel);
  }
}

void mark_scene(RunContext& run, TextView pov_argument, Marker& marker) {
  open_guarded(run, pov_argument, kReadChannel);
  marker.mark_lines(run.channels, kReadChannel, run.location.line);
  run.channels.close_channel(kReadChannel);
}

namespace {

// An include file on the copy channel, counting its lines for the failure
// report; plain block lines go straight across to skeved.inc in bulk.
class IncludeSource {
 public:
  explicit IncludeSource(RunContext& run) : run_(run) {}
  bool at_end() { return run_.channels.at_end(kCopyChannel); }
  TextView read_line() {
    ++run_.location.line;
    return run_.channels.read_line(kCopyChannel);
  }
  void keep_plain_lines() {
    run_.location.line += run_.channels.copy_plain_lines(kCopyChannel, kOutputChannel);
  }
  void pass_plain_lines() {
    run_.location.line += run_.channels.skip_lines_without(kCopyChannel, "#");
  }

 private:
  RunContext& run_;
};

}  // namespace

namespace {

// One directory entry under two spellings: a Windows path keeps the letter
// case that the name was given in, and "SKEVED.INC" named as an include is
// the copier's case, not a link.
bool same_entry(const std::string& a, const std::string& b) {
  return upper_case(a) == upper_case(b);
}

}  // namespace

void refuse_output_linked_to_a_source(RunContext& run, TextView pov_argument,
                                      const IncludeList& includes) {
  Host& host = run.host;
  const ResolvedName output = host.resolve_name(kOutputName);
  const FileKey output_key = host.key_of(output);
  if (!output_key.exists) return;
  const auto refuse_if_linked = [&](TextView name) {
    const ResolvedName source = host.resolve_name(name);
    if (!same_entry(source.path, output.path) && same_file(host.key_of(source), output_key)) {
      raise_failure(kChannelInUse);
    }
  };
  refuse_if_linked(pov_argument);
  for (int slot = 0; slot < includes.count; ++slot)
    refuse_if_linked(includes.names[slot]);
}

void write_pruned_include(RunContext& run, const IncludeList& includes,
                          const DeclarationCatalogue& catalogue) {
  Channels& channels = run.channels;
  run.location.line = 0;
  channels.open_channel(kOutputName, kOutputChannel, ChannelMode::Output);
  int declarations = 0;
  for (int slot = 0; slot < includes.count; ++slot) {
    run.location.line = 0;
    channels.open_channel(includes.names[slot], kCopyChannel, ChannelMode::Input);
    IncludeSource source(run);
    for_each_kept_line(catalogue, source, declarations,
                       [&](TextView line) { channels.write_line(kOutputChannel, line); });
    channels.close_channel(kCopyChannel);
  }
  channels.close_channel(kOutputChannel);
}

void close_over_references(RunContext& run, const IncludeList& includes, Marker& marker) {
  // 64-bit counts: generated mesh includes pass 32,767 lines with ease.
  std::int64_t previous = -1;
  for (;;) {
    run.location = {kStepReread, 0};
    run.channels.open_channel(kOutputName, kReadChannel, ChannelMode::Input);
    // A lone LF before a line end makes the next CR line content, so a new
    // block can join the line above it and leave the count unchanged: only a
    // reading that marked nothing new may end the loop.
    const int unreferenced_before = marker.catalogue().unreferenced_count();
    const auto current =
        static_cast<std::int64_t>(marker.mark_lines(run.channels, kReadChannel, run.location.line));
    run.channels.close_channel(kReadChannel);
    const bool marked_more = marker.catalogue().unreferenced_count() != unreferenced_before;
    if (current == previous && !marked_more) end_run(run);
    previous = current;
    run.location = {kStepRewrite, 0};
    write_pruned_include(run, includes, marker.catalogue());
  }
}

void collect_includes(RunState& state) {
  collect_includes(state, state.pov_argument, state.inc_argument, state.includes);
}

void build_catalogue(RunState& state) {
  build_catalogue(state, state.includes, state.catalogue);
}

void mark_scene(RunState& state) {
  mark_scene(state, state.pov_argument, state.marker);
}

void write_first_pruned_include(RunState& state) {
  refuse_output_linked_to_a_source(state, state.pov_argument, state.includes);
  write_pruned_include(state);
}

void write_pruned_include(RunState& state) {
  write_pruned_include(state, state.includes, state.catalogue);
}

void close_over_references(RunState& state) {
  close_over_references(state, state.includes, state.marker);
}

}  // namespace skev
