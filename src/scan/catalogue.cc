#include "scan/catalogue.h"

#include "run/run_ends.h"
#include "run/run_state.h"
#include "text/run_failure.h"

namespace skev {

void DeclarationCatalogue::add(Text name) {
  if (count() == kSlots) raise_failure(kTableFull);
  // Room for every distinct name up front: the index holds views into them.
  if (names_.capacity() == 0) names_.reserve(kSlots);
  auto found = ids_.find(name);
  int id;
  if (found == ids_.end()) {
    id = static_cast<int>(names_.size());
    names_.push_back(name);
    entries_of_.emplace_back();
    marked_.push_back(0);
    ids_.emplace(names_.back(), id);
    if (name.empty()) empty_id_ = id;
    ++unmarked_;
  } else {
    id = found->second;
  }
  entries_of_[id].push_back(count());
  entries_.push_back({std::move(name), marked_[id] != 0});
}

int DeclarationCatalogue::id_of(TextView name) const {
  const auto found = ids_.find(name);
  return found == ids_.end() ? -1 : found->second;
}

void DeclarationCatalogue::mark(int id) {
  if (marked_[id]) return;
  marked_[id] = 1;
  --unmarked_;
  for (int entry : entries_of_[id])
    entries_[entry].referenced = true;
}

bool DeclarationCatalogue::is_referenced(TextView name) const {
  const int id = id_of(name);
  return id >= 0 && marked_[id] != 0;
}

TextView declared_name_view(TextView line, Position p) {
  static const Text blank(1, kBlank);
  const Position r = find_from(p + 9, line, blank);
  if (r == 0) return mid_view(line, p + 9, kMaxTextLength);
  return mid_view(line, p + 9, r - p - 9);
}

Text declared_name_of(TextView line, Position p) {
  return Text(declared_name_view(line, p));
}

void build_catalogue(RunState& state) {
  for (int slot = 0; slot < state.includes.count; ++slot) {
    state.location.line = 0;
    open_guarded(state, state.includes.names[slot], 1);
    for (;;) {
      // Only lines holding "#declare" make entries; the rest go by in bulk.
      state.location.line += state.channels.skip_lines_without(1, '#');
      if (state.channels.at_end(1)) break;
      ++state.location.line;
      const TextView line = state.channels.read_line(1);
      const Position p = find_from(1, line, "#declare");
      if (p != 0) state.catalogue.add(declared_name_of(line, p));
    }
    state.channels.close_channel(1);
  }
}

}  // namespace skev
