// The definitions in the flat stream that pruning may leave out: each
// #declare and #local with the statement it spans (up to its `;`, or the
// closing brace of its value, layered textures running on as one value), and
// each #macro up to its matching #end. A definition is prunable when its
// extent is certain and its value can have no side effect: no directive, no
// rand(), no call of a macro.
#ifndef SKEV_BUNDLE_DEFINITIONS_H_
#define SKEV_BUNDLE_DEFINITIONS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bundle/inliner.h"
#include "host/pieces.h"

namespace skev::bundle {

struct Definition {
  enum Kind : std::uint8_t { kDeclare, kLocal, kMacro } kind;
  std::uint32_t begin;    // the directive token, in the flat stream
  std::uint32_t end;      // one past its last token
  std::uint32_t name_at;  // the defined name's token; == begin when there is none
  bool prunable;
};

// How the stream is read for definitions: in pieces side by side, of at
// least `piece_tokens` tokens each and at most `pieces` of them (0:
// pieces_for_cpus), where it holds `least_tokens` or more. One piece is read
// on the calling thread alone, with no thread started. The definitions are
// the same for every split.
struct DefinitionSplit {
  // A big scene's tokens cost tens of nanoseconds each, most of it waiting
  // for the text of its directives, spread over the whole file.
  std::size_t piece_tokens = 4096;
  unsigned pieces = 0;
  // The two rounds of threads cost about what a walk in order over some
  // 50,000 tokens does (a big mesh's 32,000 took 0.6 ms in order, 1.2 in
  // pieces).
  std::size_t least_tokens = std::size_t{1} << 16;
};

// Definitions in stream order; none overlaps another.
std::vector<Definition> find_definitions(const Inlined& inlined, const DefinitionSplit& split = {});

}  // namespace skev::bundle

#endif  // SKEV_BUNDLE_DEFINITIONS_H_
