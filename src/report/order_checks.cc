#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "report/checks.h"
#include "report/finding_text.h"
#include "report/pov_code.h"

namespace skev::report {
namespace {

// Directives whose parenthesised name is asked about, not used.
bool tests_a_name(TextView directive) {
  return directive == "ifdef" || directive == "ifndef" || directive == "undef";
}

// The identifier a kept declaration makes the renderer declare.
TextView declared(const Declaration& declaration) {
  return declaration.odd_name ? TextView(declaration.identifier) : TextView(declaration.name);
}

using Order = std::pair<int, int>;  // (file, line): the order in which the renderer reads

}  // namespace

Findings check_order(const Analysis& analysis, const LineIndex& index, const NameIndex& names) {
  Findings found;
  const int kNowhere = std::numeric_limits<int>::max();
  // Where each kept block stands in the pruned include.
  std::vector<int> position(analysis.blocks.size(), kNowhere);
  int block = -1;  // the block of the line before, which the next lines mostly share
  for (std::size_t i = 0; i < analysis.output.size(); ++i) {
    const Place& place = analysis.output[i];
    const bool same = block >= 0 && analysis.blocks[block].file == place.file &&
                      place.line >= analysis.blocks[block].first &&
                      place.line <= analysis.blocks[block].last;
    if (!same) block = index.block_of(place.file, place.line);
    if (block >= 0 && position[block] == kNowhere) position[block] = static_cast<int>(i);
  }
  // The first place in the pruned include where each name is declared.
  std::map<TextView, int> first_kept;
  for (std::size_t d = 0; d < analysis.declarations.size(); ++d) {
    const Declaration& declaration = analysis.declarations[d];
    if (!declaration.kept || position[declaration.block] == kNowhere) continue;
    auto [entry, fresh] =
        first_kept.try_emplace(declared(declaration), position[declaration.block]);
    if (!fresh) entry->second = std::min(entry->second, position[declaration.block]);
  }

  // The first declaration of a name, kept or dropped, before `place` in the
  // files as the scene lists them. The first few warnings read the catalogue
  // through; past them, a table of each name's declarations made once costs
  // less than reading a big catalogue once per warning.
  constexpr int kLookupsBeforeTable = 32;
  int lookups = 0;
  std::unordered_map<TextView, std::vector<const Declaration*>> by_name;
  const auto earliest = [&](TextView name, Order place) -> const Declaration* {
    if (++lookups < kLookupsBeforeTable) {
      for (const Declaration& other : analysis.declarations)
        if (declared(other) == name && Order{other.at.file, other.at.line} < place) return &other;
      return nullptr;
    }
    if (lookups == kLookupsBeforeTable) {
      for (const Declaration& declaration : analysis.declarations)
        by_name[declared(declaration)].push_back(&declaration);
    }
    const auto found = by_name.find(name);
    if (found == by_name.end()) return nullptr;
    for (const Declaration* other : found->second)
      if (Order{other->at.file, other->at.line} < place) return other;
    return nullptr;
  };

  std::set<std::pair<std::string, int>> done;  // a block listed twice is read once
  std::set<std::pair<TextView, int>> warned;   // (name, block)
  for (std::size_t b = 0; b < analysis.blocks.size(); ++b) {
    const Declaration& user = analysis.declarations[b];
    if (!user.kept || position[b] == kNowhere) continue;
    const Block& block = analysis.blocks[b];
    const SourceFile& file = analysis.files[block.file];
    if (!done.insert({file.path, block.first}).second) continue;
    // The block read as the renderer reads it in the pruned include. What a
    // macro's body names is looked up when the macro is called, not here.
    CodeReader reader;
    DirectiveStack open;
    Text code;
    std::vector<Token> tokens;
    std::size_t quiet = file.quiet_cursor(block.first);
    for (int number = block.first; number <= block.last; ++number) {
      if (const int end = file.quiet_run_end(number, quiet); end != 0) {
        number = end;
        continue;
      }
      if (file.inert(number, reader.in_comment())) continue;
      reader.code_into(file.line(number), code);
      tokens_into(code, tokens);
      const LineDefinitions defined = definitions_in(tokens);
      std::vector<char> skip(tokens.size(), 0);
      for (const auto& made : defined.made)
        skip[made.second] = 1;
      for (std::size_t i : defined.bound)
        skip[i] = 1;
      for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        if (open.step(token)) continue;
        if (token.kind == Token::kDirective && tests_a_name(token.text)) {
          for (std::size_t j = i + 1; j < tokens.size() && j <= i + 3; ++j)
            skip[j] = 1;
        }
        if (skip[i] || token.kind != Token::kIdentifier || open.in_macro()) continue;
        const auto later = first_kept.find(token.text);
        if (later == first_kept.end() || later->second <= position[b]) continue;
        // The scene may declare the name itself before it includes anything.
        const auto scene = names.scene_defined.find(Text(token.text));
        if (scene != names.scene_defined.end() && !analysis.directives.empty() &&
            scene->second.line < analysis.directives.front().line)
          continue;
        if (!warned.insert({later->first, static_cast<int>(b)}).second) continue;

        const Place declared_at = analysis.output[later->second];
        // Does the original order declare it in time? Any declaration, kept
        // or dropped, before this block in the files as the scene lists them.
        const Declaration* earlier = earliest(token.text, Order{block.file, block.first});
        const std::string name(token.text);
        const std::string message =
            in_quotes(name) + " is used before the pruned include declares it";
        std::string detail = "the kept block of " + in_quotes(user.name) +
                             " uses it, and it is declared only further down, at " +
                             where(analysis, declared_at) +
                             ": the renderer stops with an undeclared identifier";
        std::string fix;
        if (earlier != nullptr) {
          detail += "; the includes declare it in time at " + where(analysis, earlier->at) +
                    ", a declaration that skev drops";
          // Entries of one name are kept together, so the earlier one is
          // catalogued under another name.
          fix = "write '#declare " + name + " =' at " + where(analysis, earlier->at) +
                ", with one blank before the name and one after it, so that skev keeps it";
        } else {
          detail += "; the include files declare it too late as well";
          fix = "move the declaration of " + in_quotes(name) + " (" + where(analysis, declared_at) +
                ") above the block of " + in_quotes(user.name) + " (" +
                where(analysis, {block.file, block.first}) + ")";
        }
        add_finding(found.warnings, {block.file, number}, static_cast<int>(token.position), "order",
                    Text(name), message, detail, fix);
      }
    }
  }
  return found;
}

}  // namespace skev::report
