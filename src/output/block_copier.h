// The block rule: what skeved.inc holds is every declaration block of the
// listed include files whose name is referenced, unchanged and in order. A
// block is a declaration line and what follows it, up to and including the
// first empty line, or up to and not including the next line that holds
// "#declare", or to the end of its file.
#ifndef SKEV_OUTPUT_BLOCK_COPIER_H_
#define SKEV_OUTPUT_BLOCK_COPIER_H_

#include <cstdint>

#include "scan/catalogue.h"
#include "text/text.h"

namespace skev {

// The block rule over one include file's lines. `source` reads the file:
// `at_end()`, `read_line()` (a view valid until its next read) and
// `keep_plain_lines()`, which may hand plain block lines (non-empty, holding
// no '#') over in bulk and does nothing where that cannot apply; a source
// may also offer `pass_plain_lines()`, which passes over lines holding no '#'
// outside the wanted blocks, as reading them would.
// `wanted(line, at)` is asked about each declaration line ("#declare" begins
// at `at`) as it is reached; `keep(line)` then receives, in order, every line
// of each wanted block, its declaration line first.
template <typename Source, typename Wanted, typename Keep>
void for_each_block_line(Source& source, Wanted&& wanted, Keep&& keep) {
  // A declaration line that ended a block is examined next. Its view stays
  // valid: nothing is read until it has been examined.
  TextView pending;
  bool have_line = false;
  Position at = 0;
  while (have_line || !source.at_end()) {
    TextView line;
    if (have_line) {
      line = pending;
      have_line = false;
    } else {
      // Only a line holding '#' can begin a block.
      if constexpr (requires { source.pass_plain_lines(); }) {
        source.pass_plain_lines();
        if (source.at_end()) break;
      }
      line = source.read_line();
      at = declaration_at(line);
    }
    if (at == 0) continue;
    if (!wanted(line, at)) continue;
    keep(line);
    for (;;) {
      source.keep_plain_lines();
      if (source.at_end()) break;
      const TextView next = source.read_line();
      at = declaration_at(next);
      if (at != 0) {
        pending = next;
        have_line = true;
        break;
      }
      keep(next);
      if (next.empty()) break;
    }
  }
}

// The lines that skeved.inc takes from one include file: every line of each
// block whose name is referenced. The run writes them to skeved.inc;
// skev-report collects them.
template <typename Source, typename Keep>
void for_each_kept_line(const DeclarationCatalogue& catalogue, Source& source, Keep&& keep) {
  for_each_block_line(
      source,
      [&](TextView line, Position at) {
        return catalogue.is_referenced(declared_name_view(line, at));
      },
      keep);
}

// As above, for a pass over the listed files in order: `declarations`
// counts the declaration lines met so far, from 0 at the pass's start, and
// finds each one's entry without a search while the files are unchanged.
template <typename Source, typename Keep>
void for_each_kept_line(const DeclarationCatalogue& catalogue, Source& source, int& declarations,
                        Keep&& keep) {
  for_each_block_line(
      source,
      [&](TextView line, Position at) {
        return catalogue.is_referenced_at(declarations++, declared_name_view(line, at));
      },
      keep);
}

inline constexpr char kOutputName[] = "skeved.inc";

}  // namespace skev

#endif  // SKEV_OUTPUT_BLOCK_COPIER_H_
