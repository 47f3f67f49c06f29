/*
 * Turns the host's raw command tail into two arguments: the tail is normalised, cut into the
 * state's word table, and searched for one word per ending. An empty tail, too many words or a
 * missing argument leads to the usage screen, which never returns, so no step needs an early
 * return.
 */
#include "run/arguments.h"

#include "failure/run_failure.h"
#include "run/run_ends.h"
#include "run/run_state.h"

namespace skev {

Text normalise_tail(TextView raw_tail) {
  std::size_t start = 0;
  while (start < raw_tail.size() && raw_tail[start] == kBlank)
    ++start;
  std::size_t stop = start;
  while (stop < raw_tail.size() && raw_tail[stop] != '\r' && raw_tail[stop] != '\0')
    ++stop;
  return upper_case(raw_tail.substr(start, stop - start));
}

bool split_words(TextView tail, WordTable& table) {
  const Text blank(1, kBlank);
  Position start = 1;
  table.count = 0;
  for (;;) {
    // "A.POV B.INC" gives pos 6, so the piece is "A.POV " and trimming drops its blank; the next
    // starts at 7. Of two adjacent blanks, the second makes an empty word that still takes a slot.
    const Position pos = find_from(start, tail, blank);
    const Position end = pos != 0 ? pos : text_length(tail);
    if (table.count == WordTable::kSlots) return false;
    table.words[table.count++] =
        trim_trailing_blanks(upper_case(mid_view(tail, start, end - start + 1)));
    if (pos == 0) return true;
    start = pos + 1;
  }
}

ArgumentPick pick_arguments(const WordTable& table) {
  ArgumentPick pick;
  const Text blanks(3, kBlank);
  for (int slot = 0; slot < table.count; ++slot) {
    const Text& word = table.words[slot];
    // The padding gives even a one-letter word four characters to compare: "X" becomes "   X".
    const Text ending = right_part(concatenate(blanks, word), 4);
    if (texts_equal(ending, ".POV")) pick.pov_argument = word;
    if (texts_equal(ending, ".INC")) pick.inc_argument = word;
  }
  return pick;
}

void read_arguments(RunState& state) {
  const Text tail = normalise_tail(state.host.command_tail());
  if (text_length(tail) > kMaxTextLength) raise_failure(kBadArgument);
  if (tail.empty()) show_usage(state);
  if (!split_words(tail, state.words)) show_usage(state);
  ArgumentPick pick = pick_arguments(state.words);
  state.pov_argument = std::move(pick.pov_argument);
  state.inc_argument = std::move(pick.inc_argument);
  if (state.pov_argument.empty() || state.inc_argument.empty()) show_usage(state);
}

void show_usage(RunContext& run) {
  for (const char* line : {"", "SKEV:", "", "Usage: SKEV infile.POV outfile.INC", ""}) {
    write_console_line(run, line);
  }
  // Channels must close before end_process, which does not come back.
  run.channels.close_all_quietly();
  run.host.end_process(kStatusUsage);
}

}  // namespace skev
