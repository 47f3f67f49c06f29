#include "report/definitions.h"

#include <algorithm>

#include "report/source_file.h"

namespace skev::report {

LineDefinitions definitions_in(const std::vector<Token>& tokens) {
  LineDefinitions found;
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (tokens[i].kind != Token::kDirective) continue;
    const TextView word = tokens[i].text;
    const bool names_next = tokens[i + 1].kind == Token::kIdentifier;
    if ((word == "declare" || word == "local") && names_next) {
      // "#declare A[2] = ..." sets an element of an array declared elsewhere.
      const bool element = i + 2 < tokens.size() && tokens[i + 2].text == "[";
      if (!element)
        found.made.push_back(
            {word == "declare" ? DefinitionKind::kDeclare : DefinitionKind::kLocal, i + 1});
    } else if (word == "macro" && names_next) {
      found.made.push_back({DefinitionKind::kMacro, i + 1});
      std::size_t j = i + 2;
      if (j < tokens.size() && tokens[j].text == "(") {
        for (++j; j < tokens.size() && tokens[j].text != ")"; ++j)
          if (tokens[j].kind == Token::kIdentifier) found.bound.push_back(j);
      }
    } else if (word == "for" && i + 2 < tokens.size() && tokens[i + 1].text == "(" &&
               tokens[i + 2].kind == Token::kIdentifier) {
      found.bound.push_back(i + 2);
    } else if (word == "undef" && names_next) {
      found.bound.push_back(i + 1);
    }
  }
  return found;
}

namespace {

// The uses and definitions of one line of the scene or of the pruned include.
// A name counts once per line, at its first place on it. Only the names that
// `wanted` accepts are kept: a generated scene can use a million names that
// nothing defines, and the report holds no index of those. `seen` is scratch
// space, reused from line to line.
constexpr std::size_t kListedNames = 32;

template <typename Wanted>
void index_line(std::unordered_map<Text, Use>& uses, std::unordered_map<Text, Place>* defined_here,
                std::unordered_set<Text>* provided, const std::vector<Token>& tokens, Place at,
                const Wanted& wanted, std::vector<TextView>& seen) {
  const LineDefinitions defined = definitions_in(tokens);
  const auto skipped = [&](std::size_t i) {
    for (const auto& made : defined.made)
      if (made.second == i) return true;
    for (std::size_t index : defined.bound)
      if (index == i) return true;
    return false;
  };
  for (const auto& [kind, index] : defined.made) {
    const TextView name = tokens[index].text;
    if (defined_here != nullptr && wanted(name)) defined_here->try_emplace(Text(name), at);
    if (provided != nullptr) provided->insert(Text(name));
  }
  for (std::size_t index : defined.bound) {
    if (defined_here != nullptr && wanted(tokens[index].text))
      defined_here->try_emplace(Text(tokens[index].text), at);
  }
  const bool any_defined = !defined.made.empty() || !defined.bound.empty();
  seen.clear();
  std::unordered_set<TextView> many;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind != Token::kIdentifier || (any_defined && skipped(i)) ||
        !wanted(tokens[i].text))
      continue;
    // Lines name few wanted names: a list is cheaper than a set for them,
    // and a set takes over on a line that names many.
    if (seen.size() < kListedNames) {
      if (std::find(seen.begin(), seen.end(), tokens[i].text) != seen.end()) continue;
      seen.push_back(tokens[i].text);
      if (seen.size() == kListedNames) many.insert(seen.begin(), seen.end());
    } else if (!many.insert(tokens[i].text).second) {
      continue;
    }
    auto [entry, fresh] = uses.try_emplace(Text(tokens[i].text));
    if (fresh) {
      entry->second.at = at;
      entry->second.column = static_cast<int>(tokens[i].position);
    }
    ++entry->second.lines;
  }
}

// A set of names that turns most others away before hashing them: the
// scene's own words (keywords, its local names) rarely share a wanted
// name's length and first and last bytes.
class WantedNames {
 public:
  void add(TextView name) {
    shapes_[shape(name)] = true;
    names_.insert(name);
  }
  bool has(TextView name) const { return shapes_[shape(name)] && names_.count(name) != 0; }

 private:
  static std::size_t shape(TextView name) {
    if (name.empty()) return 0;
    const auto first = static_cast<unsigned char>(name.front());
    const auto last = static_cast<unsigned char>(name.back());
    return (name.size() * 1021 + first * 31 + last) % kShapes;
  }
  static constexpr std::size_t kShapes = 1 << 16;
  std::vector<bool> shapes_ = std::vector<bool>(kShapes);
  std::unordered_set<TextView> names_;
};

// The identifier that a declaration line's catalogued "#declare" declares,
// when the renderer reads another name there than skev catalogued.
void note_identifier(NameIndex& names, const Declaration& declaration, int d, TextView line,
                     const std::vector<Token>& tokens) {
  const std::size_t raw = static_cast<std::size_t>(find_from(1, line, "#declare") - 1);
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (tokens[i].kind == Token::kDirective && tokens[i].position == raw &&
        tokens[i + 1].kind == Token::kIdentifier) {
      if (tokens[i + 1].text != declaration.name)
        names.declared_identifier[d] = Text(tokens[i + 1].text);
      return;
    }
  }
}

}  // namespace

NameIndex index_names(const Analysis& analysis, const LineIndex& index,
                      const std::unordered_set<TextView>& nested_defined) {
  NameIndex names;
  names.declared_identifier.resize(analysis.declarations.size());
  for (const Declaration& declaration : analysis.declarations)
    names.catalogued.insert(declaration.name);

  // The include files first, for what they define; the uses on the pruned
  // include's lines wait until the scene's have been counted, since a name's
  // first use is the scene's when the scene uses it at all.
  std::unordered_map<Text, Use> kept_uses;
  std::vector<TextView> seen;
  const auto any = [](TextView) { return true; };
  std::size_t next_declaration = 0;  // declarations stand in file and line order
  for (std::size_t f = 1; f < analysis.files.size(); ++f) {
    const int file = static_cast<int>(f);
    DirectiveStack open;
    for_each_code_line(analysis.files[f], [&](int number, TextView line, TextView,
                                              const std::vector<Token>& tokens) {
      // The pruned include's lines, in the order it holds them.
      if (index.kept[f][number - 1])
        index_line(kept_uses, nullptr, &names.provided, tokens, {file, number}, any, seen);
      while (next_declaration < analysis.declarations.size()) {
        const Declaration& declaration = analysis.declarations[next_declaration];
        if (declaration.at.file != file || declaration.at.line != number) break;
        note_identifier(names, declaration, static_cast<int>(next_declaration), line, tokens);
        ++next_declaration;
      }
      // Every definition the include files make, kept or not; a macro's
      // #local names exist only while the macro runs.
      for (const auto& [kind, index] : definitions_in(tokens).made) {
        if (kind == DefinitionKind::kLocal && open.in_macro()) continue;
        Definition definition{Text(tokens[index].text), kind, Place{file, number},
                              static_cast<int>(tokens[index - 1].position)};
        names.include_defined.try_emplace(definition.name, definition);
      }
      for (const Token& token : tokens)
        open.step(token);
    });
  }

  // A name matters when something defines it where the scene does not see
  // it: the catalogue, the include files' code, a nested include.
  WantedNames wanted_names;
  for (TextView name : nested_defined)
    wanted_names.add(name);
  for (const Text& name : names.catalogued)
    wanted_names.add(name);
  for (const auto& [name, definition] : names.include_defined)
    wanted_names.add(name);
  const auto wanted = [&](TextView name) { return wanted_names.has(name); };
  // The scene is read once for all that the checks need of its code. A
  // line whose code holds no '#' defines nothing and has no directive: its
  // identifiers are all that count.
  const SourceFile& scene = analysis.files[kSceneFile];
  names.include_in_code.assign(static_cast<std::size_t>(scene.line_count()) + 1, 0);
  CodeReader reader;
  Text code;
  std::vector<Token> tokens;
  for (int number = 1; number <= scene.line_count(); ++number) {
    const TextView line = scene.line(number);
    if (scene.inert(number, reader.in_comment())) continue;
    reader.code_into(line, code);
    if (code.find('#') == Text::npos) {
      identifiers_into(code, tokens);
    } else {
      tokens_into(code, tokens);
      const Position p = find_from(1, line, "#include");
      names.include_in_code[number] = p != 0 && code[p - 1] == '#';
    }
    index_line(names.uses, &names.scene_defined, nullptr, tokens, {kSceneFile, number}, wanted,
               seen);
  }
  for (auto& [name, use] : kept_uses) {
    if (!wanted(name)) continue;
    auto [entry, fresh] = names.uses.try_emplace(name, use);
    if (!fresh) entry->second.lines += use.lines;
  }

  for (std::size_t d = 0; d < analysis.declarations.size(); ++d) {
    const Declaration& declaration = analysis.declarations[d];
    if (declaration.kept && names.declared_identifier[d].empty() && is_identifier(declaration.name))
      names.provided.insert(declaration.name);
  }
  return names;
}

}  // namespace skev::report
