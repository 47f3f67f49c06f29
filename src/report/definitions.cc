#include "report/definitions.h"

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
// A name counts once per line, at its first place on it.
void index_line(NameIndex& names, const std::vector<Token>& tokens, Place at, bool from_scene) {
  const LineDefinitions defined = definitions_in(tokens);
  std::vector<char> skip(tokens.size(), 0);
  for (const auto& [kind, index] : defined.made) {
    skip[index] = 1;
    const Text name(tokens[index].text);
    if (from_scene) {
      names.scene_defined.try_emplace(name, at);
    } else {
      names.provided.insert(name);
    }
  }
  for (std::size_t index : defined.bound) {
    skip[index] = 1;
    if (from_scene) names.scene_defined.try_emplace(Text(tokens[index].text), at);
  }
  std::unordered_set<TextView> seen_here;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (skip[i] || tokens[i].kind != Token::kIdentifier) continue;
    if (!seen_here.insert(tokens[i].text).second) continue;
    auto [entry, fresh] = names.uses.try_emplace(Text(tokens[i].text));
    if (fresh) {
      entry->second.at = at;
      entry->second.column = static_cast<int>(tokens[i].position);
    }
    ++entry->second.lines;
  }
}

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

NameIndex index_names(const Analysis& analysis, const LineIndex& index) {
  NameIndex names;
  names.declared_identifier.resize(analysis.declarations.size());

  for_each_code_line(analysis.files[kSceneFile],
                     [&](int number, TextView, TextView, const std::vector<Token>& tokens) {
                       index_line(names, tokens, {kSceneFile, number}, true);
                     });

  std::size_t next_declaration = 0;  // declarations stand in file and line order
  for (std::size_t f = 1; f < analysis.files.size(); ++f) {
    const int file = static_cast<int>(f);
    DirectiveStack open;
    for_each_code_line(analysis.files[f], [&](int number, TextView line, TextView,
                                              const std::vector<Token>& tokens) {
      // The pruned include's lines, in the order it holds them.
      if (index.kept[f][number - 1]) index_line(names, tokens, {file, number}, false);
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

  for (std::size_t d = 0; d < analysis.declarations.size(); ++d) {
    const Declaration& declaration = analysis.declarations[d];
    names.catalogued.insert(declaration.name);
    if (declaration.kept && names.declared_identifier[d].empty() && is_identifier(declaration.name))
      names.provided.insert(declaration.name);
  }
  return names;
}

}  // namespace skev::report
