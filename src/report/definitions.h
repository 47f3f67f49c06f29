// The second phase of the report: the names the scene and the pruned include
// use, and where each name is defined (declared, made local, a macro, bound
// as a parameter or a loop's counter), as the renderer reads the files.
#ifndef SKEV_REPORT_DEFINITIONS_H_
#define SKEV_REPORT_DEFINITIONS_H_

#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "report/analysis.h"
#include "report/pov_code.h"
#include "report/replay.h"

namespace skev::report {

enum class DefinitionKind { kDeclare, kLocal, kMacro };

struct Definition {
  Text name;
  DefinitionKind kind;
  Place at;
  int directive_column = 0;  // where its directive stands on the line
};

// Definitions a line's tokens make: "#declare X", "#local X" and "#macro X",
// with the names a macro's parameters, a loop's counter and "#undef" bind.
struct LineDefinitions {
  std::vector<std::pair<DefinitionKind, std::size_t>> made;  // kind, token index of the name
  std::vector<std::size_t> bound;                            // token indices
};
LineDefinitions definitions_in(const std::vector<Token>& tokens);

struct Use {
  Place at;        // its first use
  int column = 0;  // 0-based
  int lines = 0;   // how many lines use it
};

struct NameIndex {
  // Of the names something defines out of the scene's sight (the catalogue,
  // the include files' code, a nested include):
  std::unordered_map<Text, Use> uses;             // by the scene and the kept blocks
  std::unordered_map<Text, Place> scene_defined;  // by the scene, and where first
  std::unordered_set<Text> provided;              // by the pruned include
  std::map<Text, Definition> include_defined;     // first definition in the include files
  std::unordered_set<Text> catalogued;            // the catalogue's names
  // Per declaration: the identifier the renderer sees declared, when it is
  // not the catalogued name; empty otherwise.
  std::vector<Text> declared_identifier;
  // Per scene line, from 1: whether its "#include" text, if any, is code.
  std::vector<char> include_in_code;
};

// How the scene's lines are read for the names: in pieces of lines, read
// side by side, of at least `piece_bytes` bytes each and at most `pieces` of
// them (0: pieces_for_cpus). One piece is read on the calling thread alone,
// with no thread started. The result is the same for every split.
struct SceneSplit {
  std::size_t piece_bytes = kPieceBytes;
  unsigned pieces = 0;
};

// `nested_defined` holds the names that nested includes define.
NameIndex index_names(const Analysis& analysis, const LineIndex& index,
                      const std::unordered_set<TextView>& nested_defined,
                      const SceneSplit& split = {});

}  // namespace skev::report

#endif  // SKEV_REPORT_DEFINITIONS_H_
