// The second phase of the report: the names the scene and the pruned include
// use, and where each name is defined (declared, made local, a macro, bound
// as a parameter or a loop's counter), as the renderer reads the files.
#ifndef SKEV_REPORT_DEFINITIONS_H_
#define SKEV_REPORT_DEFINITIONS_H_

#include <exception>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "report/analysis.h"
#include "report/pov_code.h"
#include "report/replay.h"
#include "report/wanted_names.h"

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

// What the scene's code holds of the wanted names.
struct SceneNames {
  std::vector<std::pair<Text, Use>> uses;  // in the order of first use
  std::unordered_map<Text, Place> defined;
  std::vector<char> include_in_code;  // per scene line, from 1
};
SceneNames read_scene_names(const SourceFile& scene, const WantedNames& wanted,
                            const SceneSplit& split);

// The scene read for its names before the closure is known, beside skev's
// marking: for the names the catalogue and the include files' code define,
// which are all the names that count unless a nested include defines
// another. It needs only the files and the declarations.
struct SceneNamesAhead {
  std::unique_ptr<WantedNames> wanted;  // what it was read for; null until read
  SceneNames names;
  std::exception_ptr failure;  // what stopped the reading, kept rather than raised
};
void read_scene_names_ahead(const Analysis& analysis, const SceneSplit& split,
                            SceneNamesAhead& ahead) noexcept;

// `nested_defined` holds the names that nested includes define. The scene's
// part is taken from `ahead` when that was read for the same names.
NameIndex index_names(const Analysis& analysis, const LineIndex& index,
                      const std::unordered_set<TextView>& nested_defined,
                      const SceneSplit& split = {}, SceneNamesAhead* ahead = nullptr);

}  // namespace skev::report

#endif  // SKEV_REPORT_DEFINITIONS_H_
