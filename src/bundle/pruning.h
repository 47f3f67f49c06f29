// What the bundle keeps. First each #local at the top level of an include
// file is renamed, with every later use in that file and the files it
// includes, macro bodies too (a macro that the file runs sees the file's
// locals), so that inlining keeps it from leaking into the scene. Then names are followed from
// everything that is not a prunable definition: a name used by a kept token keeps every definition
// of that name, whose tokens count as uses in turn, until nothing changes. A string's words count
// as uses, so Parse_String and #ifdef-style tests of names in strings keep what they name.
#ifndef SKEV_BUNDLE_PRUNING_H_
#define SKEV_BUNDLE_PRUNING_H_

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "bundle/definitions.h"
#include "bundle/inliner.h"
#include "host/pieces.h"

namespace skev::bundle {

struct Plan {
  std::vector<bool> keep;                                  // per flat token
  std::unordered_map<std::uint32_t, std::string> renamed;  // flat token -> new name
  std::size_t definitions = 0;
  std::size_t dropped = 0;
};

// How the stretches outside every definition are read for the names: in
// pieces side by side, of at least `piece_bytes` bytes each and at most
// `pieces` of them (0: pieces_for_cpus). One piece is read on the calling
// thread alone, with no thread started. The plan is the same for every
// split.
struct StretchSplit {
  std::size_t piece_bytes = kPieceBytes;
  unsigned pieces = 0;
};

Plan plan_bundle(const Inlined& inlined, const std::vector<Definition>& definitions,
                 const StretchSplit& split = {});

}  // namespace skev::bundle

#endif  // SKEV_BUNDLE_PRUNING_H_
