/*
 * Reports includes that skev lists although no #include of that name stands in code. The
 * directives are first folded into one entry per name, and an entry with a live #include is
 * dropped. Each remaining name is matched with the declarations kept from files of that name: with
 * none kept it yields a note, otherwise a warning, followed by one more for each kept name that
 * the scene defines as well.
 */
#include <map>
#include <set>

#include "report/checks.h"
#include "report/finding_text.h"
#include "report/source_file.h"

namespace skev::report {

Findings check_commented_includes(const Analysis& analysis, const NameIndex& names) {
  // skev lists an include from any "#include" text, comments included; the
  // renderer reads only those in code.
  const std::vector<char>& in_code = names.include_in_code;
  std::map<Text, std::pair<int, bool>> seen;  // name: first line, read by the renderer
  for (const IncludeDirective& directive : analysis.directives) {
    if (!directive.has_name || directive.left_out) continue;
    auto [entry, fresh] = seen.try_emplace(directive.name, directive.line, in_code[directive.line]);
    if (!fresh) entry->second.second = entry->second.second || in_code[directive.line];
  }

  Findings found;
  for (const auto& [name, state] : seen) {
    if (state.second) continue;
    const Place at{kSceneFile, state.first};
    std::vector<const Declaration*> kept;
    for (const Declaration& declaration : analysis.declarations)
      if (declaration.kept && analysis.files[declaration.at.file].name == name)
        kept.push_back(&declaration);
    // Leaving here also guarantees that kept.front() in the warning below has an element to name.
    if (kept.empty()) {
      add_finding(
          found.notes, at, -1, "include-commented", name, "this #include is inside a comment",
          "skev lists " + in_quotes(name) + " all the same, but keeps nothing of it",
          "delete the commented #include, or name " + in_quotes(name) + " in the include argument");
      continue;
    }
    add_finding(
        found.warnings, at, -1, "include-commented", name,
        "this #include is inside a comment, but skev lists it",
        "the renderer never reads " + in_quotes(name) + ", but the pruned include brings in " +
            std::to_string(kept.size()) + " of its declarations, such as " +
            in_quotes(kept.front()->name),
        "delete the commented #include, or name " + in_quotes(name) + " in the include argument");
    std::set<Text> named;
    for (const Declaration* declaration : kept) {
      const auto defined = names.scene_defined.find(declaration->name);
      // Several kept declarations of one name give a single warning, placed at the scene's own
      // definition.
      if (defined == names.scene_defined.end() || !named.insert(declaration->name).second) continue;
      add_finding(
          found.warnings, defined->second, -1, "redeclared", declaration->name,
          in_quotes(declaration->name) + " is declared twice",
          "the scene declares it, and the pruned include now declares it before the "
          "scene does (from " +
              in_quotes(name) + ", which the scene includes only in a comment)",
          "delete the commented #include, or name " + in_quotes(name) + " in the include argument");
    }
  }
  return found;
}

}  // namespace skev::report
