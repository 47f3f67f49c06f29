/*
 * Warns about each used name that the scene does not define and the index does not list as
 * provided. The name is looked for in the catalogue, then among the include files' definitions,
 * then among those of the nested includes, and the first hit decides which warning is given. The
 * helpers come in pairs, one giving the reason and one the remedy; both halves of a pair test the
 * same line text, so a change to one usually needs the same change in the other.
 */
#include <algorithm>
#include <utility>

#include "report/checks.h"
#include "report/finding_text.h"
#include "report/pov_code.h"
#include "scan/catalogue.h"

namespace skev::report {
namespace {

// Why skev's rule did not count a use of a catalogued name on `line`.
std::string why_dropped(TextView line, const Text& name) {
  // Positions count from 1, so the byte before position p is line[p - 2], and p > 1 has to be
  // checked first. For Red in "DarkRed Red" the search gives 5, and line[3] is 'k': the hit lies
  // inside a longer identifier, which the loops widen to positions 1 to 7.
  const Position p = find_from(1, line, name);
  if (p > 1 && is_identifier_byte(static_cast<unsigned char>(line[p - 2]))) {
    Position begin = p;
    while (begin > 1 && is_identifier_byte(static_cast<unsigned char>(line[begin - 2])))
      --begin;
    Position end = p + text_length(name);
    while (end <= text_length(line) &&
           is_identifier_byte(static_cast<unsigned char>(line[end - 1])))
      ++end;
    return "its first occurrence on the line is inside " +
           in_quotes(mid_part(line, begin, end - begin)) +
           ", and skev looks at the first occurrence only";
  }
  // The name starts a word here, so what follows it is at fault. In "pigment {Red} finish" the
  // name is at 10 and the next blank at 14, which makes the word 'Red}'. Without a blank the word
  // runs to the end of the line.
  const Position r = find_from(p, line, " ");
  const Text word = r == 0 ? mid_part(line, p, kMaxTextLength) : mid_part(line, p, r - p);
  return "skev reads " + in_quotes(word) +
         " here and counts a name only when a blank or the line end follows it";
}

// Why a name defined in the include files is not in the catalogue.
std::string why_uncatalogued(const Analysis& analysis, const Definition& definition) {
  const std::string source = where(analysis, definition.at);
  switch (definition.kind) {
    case DefinitionKind::kMacro:
      return "is a macro (" + source + "), and skev copies declaration blocks only";
    case DefinitionKind::kLocal:
      return "is defined with #local (" + source + "), and skev catalogues #declare only";
    case DefinitionKind::kDeclare:
      break;
  }
  // Only a #declare gets this far. The checks below go from the directive text missing, to another
  // directive being the first on the line, to the name itself being read differently; each relies
  // on the one before having failed.
  const TextView line = analysis.files[definition.at.file].line(definition.at.line);
  const Position p = find_from(1, line, "#declare");
  if (p == 0)
    return "is declared at " + source +
           " without the exact text '#declare', which is what skev looks for";
  // The directive's column counts from 0 and p from 1. In "#declare A = 1; #declare B = 2;" p is 1
  // while B's directive is at column 16, so B is reported as catalogued under A.
  if (definition.directive_column != static_cast<int>(p - 1))
    return "is declared at " + source + " after the line's first '#declare' (catalogued as " +
           in_quotes(declared_name_view(line, p)) + "); skev catalogues one name per line";
  return "is declared at " + source + " but catalogued as " +
         in_quotes(declared_name_view(line, p)) + ", since a name runs to the first blank";
}

// What to write instead, so that skev's rule counts the use.
std::string fix_dropped(TextView line, const Text& name) {
  const Position p = find_from(1, line, name);
  if (p > 1 && is_identifier_byte(static_cast<unsigned char>(line[p - 2])))
    return "put the use of " + in_quotes(name) +
           " first on the line, or put it on a line of its own, followed by a blank";
  return "put a blank after the name: " + in_quotes(std::string(name) + " ") + " (for example " +
         "'[0 Clear ]', '{ Red }', 'White *0.6')";
}

// A macro cannot be rewritten as a declaration, so its only remedy is to keep the file as an
// include; a #local can also be changed in place.
std::string fix_uncatalogued(const Analysis& analysis, const Definition& definition) {
  switch (definition.kind) {
    case DefinitionKind::kMacro:
      return keep_as_include(analysis, definition.at.file);
    case DefinitionKind::kLocal:
      return "write '#declare " + std::string(definition.name) + " =' instead of #local, or " +
             keep_as_include(analysis, definition.at.file);
    case DefinitionKind::kDeclare:
      break;
  }
  const TextView line = analysis.files[definition.at.file].line(definition.at.line);
  const Position p = find_from(1, line, "#declare");
  // A line without the exact text '#declare' has p == 0 and goes on to the last remedy, whose
  // spelled-out form cures that case as well as a badly spaced name.
  if (p != 0 && definition.directive_column != static_cast<int>(p - 1))
    return "put each #declare on a line of its own";
  return "write '#declare " + std::string(definition.name) +
         " =', with one blank before the name and one after it";
}

}  // namespace

Findings check_missing_names(const Analysis& analysis, const NameIndex& names,
                             const NestedIncludes& nested) {
  // In the order of first use, so the warnings read like the scene: the
  // scene's uses by line, then those of the pruned include by name.
  std::vector<std::pair<const Text*, const Use*>> used;
  // The list holds pointers into names.uses, which must stay unchanged while they are in use.
  used.reserve(names.uses.size());
  for (const auto& [name, use] : names.uses)
    used.push_back({&name, &use});
  // Scene uses rank by line, and uses elsewhere all share {1, 0}, so they come after the scene's
  // and are ordered by name alone. Two names first used on the same scene line are ordered by name
  // too, not by column.
  const auto rank = [](const Place& p) {
    return p.file == kSceneFile ? std::pair<int, int>{0, p.line} : std::pair<int, int>{1, 0};
  };
  std::sort(used.begin(), used.end(), [&](const auto& a, const auto& b) {
    if (rank(a.second->at) != rank(b.second->at)) return rank(a.second->at) < rank(b.second->at);
    return *a.first < *b.first;
  });

  Findings found;
  for (const auto& [name_pointer, use_pointer] : used) {
    const Text& name = *name_pointer;
    const Use& use = *use_pointer;
    if (names.scene_defined.count(name) || names.provided.count(name)) continue;
    const std::string also =
        use.lines > 1 ? " (used on " + std::to_string(use.lines) + " lines)" : "";
    // The catalogue is asked first: skev knows the name, so the way it is written on the line of
    // use must explain why it was not counted.
    if (names.catalogued.count(name)) {
      const TextView line = analysis.files[use.at.file].line(use.at.line);
      add_finding(found.warnings, use.at, use.column, "dropped-name", name,
                  in_quotes(name) + " is dropped" + also, why_dropped(line, name),
                  fix_dropped(line, name));
      continue;
    }
    const auto defined = names.include_defined.find(name);
    if (defined != names.include_defined.end()) {
      add_finding(found.warnings, use.at, use.column, "uncatalogued", name,
                  in_quotes(name) + " is not in skev's catalogue" + also,
                  in_quotes(name) + " " + why_uncatalogued(analysis, defined->second),
                  fix_uncatalogued(analysis, defined->second));
      continue;
    }
    // A name found in none of the three places falls through without a warning.
    const auto from_nested = nested.defined.find(name);
    if (from_nested != nested.defined.end()) {
      add_finding(
          found.warnings, use.at, use.column, "nested-include", name,
          in_quotes(name) + " comes from a nested include" + also,
          "it is defined in " + in_quotes(from_nested->second.file) + ", which " +
              where(analysis, from_nested->second.included_at) +
              " includes; skev does not read an include file's own #include lines",
          "#include \"" + std::string(from_nested->second.file) + "\" in the scene as well");
    }
  }
  return found;
}

}  // namespace skev::report
