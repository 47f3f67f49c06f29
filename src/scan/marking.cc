#include "scan/marking.h"

#include "run/run_ends.h"
#include "run/run_state.h"

namespace skev {

bool line_uses_name(TextView line, TextView name) {
  static const Text blank(1, kBlank);
  const Position p = find_from(1, line, name);
  if (p == 0) return false;
  const Position r = find_from(p, line, blank);
  const TextView word = r == 0 ? mid_view(line, p, kMaxTextLength) : mid_view(line, p, r - p);
  return texts_equal(word, name);
}

namespace {

NameMatcher& matcher_of(RunState& state) {
  if (!state.matcher) {
    std::vector<TextView> names;
    names.reserve(static_cast<std::size_t>(state.catalogue.name_count()));
    for (int id = 0; id < state.catalogue.name_count(); ++id)
      names.push_back(state.catalogue.name(id));
    state.matcher = std::make_unique<NameMatcher>(std::move(names));
    for (int id = 0; id < state.catalogue.name_count(); ++id) {
      if (state.catalogue.is_marked(id)) state.matcher->retire(id);
    }
  }
  return *state.matcher;
}

}  // namespace

void mark_line(RunState& state, TextView line) {
  DeclarationCatalogue& catalogue = state.catalogue;
#ifdef SKEV_STRAIGHTFORWARD_MARKING
  // One search per entry per line, every entry every time: the baseline the
  // benchmark measures the fast marking against.
  for (int slot = 1; slot <= catalogue.count(); ++slot) {
    const TextView name = catalogue.entry(slot).name;
    if (line_uses_name(line, name)) catalogue.mark(catalogue.id_of(name));
  }
  return;
#endif
  if (catalogue.unmarked_count() == 0) return;
  // The empty name's first occurrence is position 1 of any non-empty line, so
  // it is used exactly by the lines that begin with a blank.
  const int empty = catalogue.empty_name_id();
  if (empty >= 0 && !line.empty() && line.front() == kBlank) catalogue.mark(empty);
  NameMatcher& matcher = matcher_of(state);
  // A marked name never needs testing again: retiring it lets the matcher
  // stop early on the paths of names that are all marked.
  matcher.find_uses(
      line, [&](int id) { return catalogue.is_marked(id); },
      [&](int id) {
        catalogue.mark(id);
        matcher.retire(id);
      });
}

void mark_scene(RunState& state) {
  open_guarded(state, state.pov_argument, 1);
  while (!state.channels.at_end(1)) {
    ++state.location.line;
    const TextView line = state.channels.read_line(1);
    mark_line(state, line);
  }
  state.channels.close_channel(1);
}

}  // namespace skev
