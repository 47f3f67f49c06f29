#include "scan/include_list.h"

#include "run/run_ends.h"
#include "run/run_state.h"
#include "text/run_failure.h"

namespace skev {

std::optional<Text> include_name_of(TextView line, Position p) {
  static const Text quote = text_of_byte(34);
  const Position r = find_from(p + 9, line, quote);
  if (r == 0) return std::nullopt;
  const Position q = find_from(r + 1, line, quote);
  if (q == 0) return std::nullopt;
  return trim_leading_blanks(trim_trailing_blanks(upper_case(mid_view(line, r + 1, q - r - 1))));
}

std::optional<Text> listed_include_of(TextView line, TextView inc_argument) {
  const Position p = find_from(1, line, "#include");
  if (p == 0) return std::nullopt;
  std::optional<Text> name = include_name_of(line, p);
  if (!name || find_from(1, inc_argument, *name) != 0) return std::nullopt;
  return name;
}

void collect_includes(RunState& state) {
  open_guarded(state, state.pov_argument, 1);
  IncludeList& list = state.includes;
  for (;;) {
    // Only lines holding "#include" can name an include; the rest go by in bulk.
    state.location.line += state.channels.skip_lines_without(1, '#');
    if (state.channels.at_end(1)) break;
    ++state.location.line;
    const TextView line = state.channels.read_line(1);
    std::optional<Text> name = listed_include_of(line, state.inc_argument);
    if (!name) continue;
    if (list.count == IncludeList::kSlots) raise_failure(kTableFull);
    list.names[list.count++] = std::move(*name);
  }
  state.channels.close_channel(1);
}

}  // namespace skev
