// The command line: the tail normalised and cut into the word table at every
// single blank, and the two arguments picked from it (the last word ending in
// ".POV", the last ending in ".INC").
#ifndef SKEV_RUN_ARGUMENTS_H_
#define SKEV_RUN_ARGUMENTS_H_

#include "run/run_context.h"
#include "text/text.h"

namespace skev {

struct RunState;

struct WordTable {
  static constexpr int kSlots = 10;
  Text words[kSlots];
  int count = 0;
};

// The two arguments that a word table names; either is empty when no word
// ends that way.
struct ArgumentPick {
  Text pov_argument;
  Text inc_argument;
};

// Leading blanks skipped, cut at the first CR or byte 0, letters upper-cased.
Text normalise_tail(TextView raw_tail);

// Fills `table` from a normalised tail. False when the tail cuts into more
// words than the table holds (the table then holds the first ten).
bool split_words(TextView tail, WordTable& table);

// The last word ending in ".POV" and the last ending in ".INC".
ArgumentPick pick_arguments(const WordTable& table);

// Fills the word table and both arguments, or ends the run with the usage
// screen. A tail longer than a text can hold raises 5.
void read_arguments(RunState& state);

// The usage screen, then the end of the run.
[[noreturn]] void show_usage(RunContext& run);

}  // namespace skev

#endif  // SKEV_RUN_ARGUMENTS_H_
