#include "report/definitions.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "host/pieces.h"
#include "report/source_file.h"
#include "report/wanted_names.h"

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

// The uses and definitions of one line of the scene or of the pruned include:
// the names its definitions make go to `defined_here` (those that `wanted`
// accepts) and to `provided`, and `count(token)` is called for each other
// identifier that `wanted` accepts, in the line's order. Only the names that
// `wanted` accepts are kept: a generated scene can use a million names that
// nothing defines, and the report holds no index of those.
template <typename Wanted, typename Count>
void index_line(std::unordered_map<Text, Place>* defined_here, std::unordered_set<Text>* provided,
                const std::vector<Token>& tokens, Place at, const Wanted& wanted,
                const Count& count) {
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
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind != Token::kIdentifier || (any_defined && skipped(i)) ||
        !wanted(tokens[i].text))
      continue;
    count(tokens[i]);
  }
}

// Uses by name, each name counted once per line, at its first place on it.
class UsesByName {
 public:
  std::unordered_map<Text, Use> uses;

  void start_line() {
    seen_.clear();
    many_.clear();
  }
  void count(TextView name, Place at, std::size_t column) {
    // Lines name few wanted names: a list is cheaper than a set for them,
    // and a set takes over on a line that names many.
    if (seen_.size() < kListedNames) {
      if (std::find(seen_.begin(), seen_.end(), name) != seen_.end()) return;
      seen_.push_back(name);
      if (seen_.size() == kListedNames) many_.insert(seen_.begin(), seen_.end());
    } else if (!many_.insert(name).second) {
      return;
    }
    auto [entry, fresh] = uses.try_emplace(Text(name));
    if (fresh) {
      entry->second.at = at;
      entry->second.column = static_cast<int>(column);
    }
    ++entry->second.lines;
  }

 private:
  static constexpr std::size_t kListedNames = 32;
  std::vector<TextView> seen_;
  std::unordered_set<TextView> many_;
};

// The scene's uses of the wanted names, by number: each name once per line,
// at its first place on it; then, in the order of first use, by name.
class SceneUses {
 public:
  explicit SceneUses(const WantedNames& wanted)
      : wanted_(wanted),
        uses_(static_cast<std::size_t>(wanted.count())),
        last_line_(static_cast<std::size_t>(wanted.count()), 0) {}
  void count(int id, int line, std::size_t column) {
    const auto i = static_cast<std::size_t>(id);
    if (last_line_[i] == line) return;
    last_line_[i] = line;
    if (uses_[i].lines++ == 0) {
      uses_[i].at = {kSceneFile, line};
      uses_[i].column = static_cast<int>(column);
      order_.push_back(id);
    }
  }
  void clear() {
    std::fill(uses_.begin(), uses_.end(), Use{});
    std::fill(last_line_.begin(), last_line_.end(), 0);
    order_.clear();
  }
  // The uses of a piece of lines that comes after all of this one's.
  void add(const SceneUses& later) {
    for (int id : later.order_) {
      const auto i = static_cast<std::size_t>(id);
      if (uses_[i].lines == 0) {
        uses_[i].at = later.uses_[i].at;
        uses_[i].column = later.uses_[i].column;
        order_.push_back(id);
      }
      uses_[i].lines += later.uses_[i].lines;
    }
  }
  void move_into(std::vector<std::pair<Text, Use>>& uses) const {
    uses.reserve(order_.size());
    for (int id : order_)
      uses.emplace_back(Text(wanted_.name(id)), uses_[static_cast<std::size_t>(id)]);
  }

 private:
  const WantedNames& wanted_;
  std::vector<Use> uses_;
  std::vector<int> last_line_;  // lines are numbered from 1
  std::vector<int> order_;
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

// What a piece of the scene's lines holds of the wanted names.
struct ScenePiece {
  explicit ScenePiece(const WantedNames& wanted) : uses(wanted) {}
  void clear() {
    uses.clear();
    defined.clear();
  }
  SceneUses uses;
  std::unordered_map<Text, Place> defined;
};

// The scene's code read for the wanted names' uses and definitions, a piece
// of its lines at a time; each line's "#include" state is written at the
// line's own place in `include_in_code`, so pieces of lines apart can be
// read at the same time.
class SceneReader {
 public:
  SceneReader(const SourceFile& scene, const WantedNames& wanted,
              std::vector<char>& include_in_code)
      : scene_(scene), wanted_(wanted), include_in_code_(include_in_code) {
    const auto capital = [](char c) { return c >= 'A' && c <= 'Z'; };
    for (int id = 0; id < wanted.count(); ++id) {
      const TextView name = wanted.name(id);
      capitals_only_ = capitals_only_ && std::any_of(name.begin(), name.end(), capital);
      capitals_first_ = capitals_first_ && !name.empty() && capital(name.front());
    }
  }

  // Lines `first` to `last`, with `reader` as it stands before line
  // `first`; returns it as it stands after line `last`.
  CodeReader read(int first, int last, CodeReader reader, ScenePiece& piece) const;

 private:
  // Lines that are their own code and hold no '#' leave the comment state
  // as it is and define nothing: outside a comment, a run of them is read as
  // one stretch of bytes, their CR LF ends keeping each identifier on its
  // line and telling which line that is. A line that holds an LF may hold a
  // CR too, and is read on its own.
  bool plain(int number) const {
    return scene_.own_code(number) && !scene_.holds_hash(number) &&
           !scene_.holds_line_feed(number) &&
           (capitals_first_ || !capitals_only_ || scene_.holds_capital(number));
  }
  void read_stretch(int first, int last, SceneUses& uses) const;

  const SourceFile& scene_;
  const WantedNames& wanted_;
  std::vector<char>& include_in_code_;
  bool capitals_only_ = true;   // every wanted name holds a capital
  bool capitals_first_ = true;  // every wanted name begins with one
};

void SceneReader::read_stretch(int first, int last, SceneUses& uses) const {
  const TextView bytes = scene_.bytes();
  const std::size_t begin = scene_.offset(first);
  const auto count = [&](std::size_t position, TextView identifier, std::size_t lines) {
    const int id = wanted_.find(identifier);
    if (id < 0) return;
    const int line = first + static_cast<int>(lines);
    uses.count(id, line, begin + position - scene_.offset(line));
  };
  const TextView stretch = bytes.substr(begin, scene_.end_offset(last) - 2 - begin);
  const std::size_t after = bytes.size() - begin - stretch.size();
  if (capitals_first_) {
    for_each_identifier_in_plain_code<true>(stretch, count, after);
  } else {
    for_each_identifier_in_plain_code(stretch, count, after);
  }
}

CodeReader SceneReader::read(int first, int last, CodeReader reader, ScenePiece& piece) const {
  const auto wanted = [&](TextView name) { return wanted_.has(name); };
  Text code;
  std::vector<Token> tokens;
  for (int number = first; number <= last; ++number) {
    if (!reader.in_comment() && plain(number)) {
      int end = number;
      while (end < last && plain(end + 1))
        ++end;
      read_stretch(number, end, piece.uses);
      number = end;
      continue;
    }
    const TextView line = scene_.line(number);
    if (scene_.inert(number, reader.in_comment())) continue;
    // A line without a capital uses no wanted name when each holds one.
    if (capitals_only_ && !scene_.holds_capital(number) && !reader.in_comment() &&
        scene_.own_code(number) && !scene_.holds_hash(number))
      continue;
    const auto count = [&](std::size_t position, TextView identifier) {
      const int id = wanted_.find(identifier);
      if (id >= 0) piece.uses.count(id, number, position);
    };
    TextView line_code = line;
    if (reader.in_comment() || !scene_.own_code(number)) {
      reader.code_into(line, code);
      line_code = code;
    }
    // A line whose code holds no '#' defines nothing and has no directive:
    // its identifiers are all that count, looked up as they are read.
    if (!scene_.holds_hash(number) || line_code.find('#') == TextView::npos) {
      for_each_identifier(line_code, count);
      continue;
    }
    tokens_into(line_code, tokens);
    const Position p = find_from(1, line, "#include");
    include_in_code_[static_cast<std::size_t>(number)] = p != 0 && line_code[p - 1] == '#';
    index_line(&piece.defined, nullptr, tokens, {kSceneFile, number}, wanted,
               [&](const Token& token) {
                 piece.uses.count(wanted_.find(token.text), number, token.position);
               });
  }
  return reader;
}

// Every definition a line of an include file's code makes, kept or not,
// the first of each name; a macro's #local names exist only while the
// macro runs. `open` follows the file's directive blocks down to the line.
void add_definitions(std::map<Text, Definition>& defined, const std::vector<Token>& tokens,
                     DirectiveStack& open, Place at) {
  for (const auto& [kind, index] : definitions_in(tokens).made) {
    if (kind == DefinitionKind::kLocal && open.in_macro()) continue;
    Definition definition{Text(tokens[index].text), kind, at,
                          static_cast<int>(tokens[index - 1].position)};
    defined.try_emplace(definition.name, definition);
  }
  for (const Token& token : tokens)
    open.step(token);
}

// The names the catalogue and the include files' code define, sealed.
void add_wanted(WantedNames& wanted, const Analysis& analysis,
                const std::map<Text, Definition>& include_defined) {
  for (const Declaration& declaration : analysis.declarations)
    wanted.add(declaration.name);
  for (const auto& [name, definition] : include_defined)
    wanted.add(name);
  wanted.seal();
}

// Whether the include files' code is read file by file side by side: on a
// big run with more than one of them.
bool include_files_side_by_side(const Analysis& analysis, const SceneSplit& split) {
  std::size_t bytes = 0;
  for (const SourceFile& file : analysis.files)
    bytes += file.bytes().size();
  return analysis.files.size() > 2 && bytes >= 8 * split.piece_bytes && usable_cpus() >= 2;
}

// Calls `walk(f)` for every include file f below `files`, side by side or in
// order; each call writes only its own results.
template <typename Walk>
void for_each_include_file(std::size_t files, bool side_by_side, const Walk& walk) {
  if (side_by_side) {
    run_pieces(files - 1, [&](std::size_t k) { walk(k + 1); });
  } else {
    for (std::size_t f = 1; f < files; ++f)
      walk(f);
  }
}

// The first definitions of an include file's names, as add_definitions finds them.
std::map<Text, Definition> file_definitions(const SourceFile& file, int f) {
  std::map<Text, Definition> defined;
  DirectiveStack open;
  for_each_code_line(file, [&](int number, TextView, TextView, const std::vector<Token>& tokens) {
    add_definitions(defined, tokens, open, {f, number});
  });
  return defined;
}

// The first lines of the scene's pieces for `split`.
std::vector<int> piece_starts(const SourceFile& scene, const SceneSplit& split) {
  const std::size_t size = scene.bytes().size();
  const std::size_t most = split.pieces != 0 ? split.pieces : pieces_for_cpus();
  return scene.piece_starts(
      std::max<std::size_t>(1, std::min(most, size / std::max<std::size_t>(split.piece_bytes, 1))));
}

}  // namespace

SceneNames read_scene_names(const SourceFile& scene, const WantedNames& wanted,
                            const SceneSplit& split) {
  // The scene is read once for all that the checks need of its code, in
  // pieces side by side when it is big, and the pieces put together in
  // order: each name's first use is that of the first piece that uses it.
  SceneNames found;
  found.include_in_code.assign(static_cast<std::size_t>(scene.line_count()) + 1, 0);
  const SceneReader reader(scene, wanted, found.include_in_code);
  const std::vector<int> starts = piece_starts(scene, split);
  std::vector<ScenePiece> pieces(starts.size(), ScenePiece(wanted));
  const auto last_of = [&](std::size_t k) {
    return k + 1 < starts.size() ? starts[k + 1] - 1 : scene.line_count();
  };
  if (pieces.size() == 1) {
    reader.read(1, scene.line_count(), CodeReader(), pieces[0]);
  } else {
    // Each piece is read as if no comment were open where it starts, as is
    // almost always so; a piece that the one before leaves in a comment is
    // read again, in order, from the state it really starts in. A piece's
    // failure counts only when it was read from its real state.
    std::vector<CodeReader> after(pieces.size());
    std::vector<std::exception_ptr> failure(pieces.size());
    run_pieces(pieces.size(), [&](std::size_t k) {
      try {
        after[k] = reader.read(starts[k], last_of(k), CodeReader(), pieces[k]);
      } catch (...) {
        failure[k] = std::current_exception();
      }
    });
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      if (k > 0 && !(after[k - 1] == CodeReader())) {
        pieces[k].clear();
        std::fill(found.include_in_code.begin() + starts[k],
                  found.include_in_code.begin() + last_of(k) + 1, 0);
        after[k] = reader.read(starts[k], last_of(k), after[k - 1], pieces[k]);
      } else if (failure[k]) {
        std::rethrow_exception(failure[k]);
      }
    }
  }
  SceneUses& scene_uses = pieces.front().uses;
  found.defined = std::move(pieces.front().defined);
  for (std::size_t k = 1; k < pieces.size(); ++k) {
    scene_uses.add(pieces[k].uses);
    for (auto& [name, at] : pieces[k].defined)
      found.defined.try_emplace(name, at);
  }
  scene_uses.move_into(found.uses);
  return found;
}

void read_scene_names_ahead(const Analysis& analysis, const SceneSplit& split,
                            SceneNamesAhead& ahead) noexcept {
  try {
    // The include files' definitions as index_names finds them.
    std::vector<std::map<Text, Definition>> of_file(analysis.files.size());
    for_each_include_file(analysis.files.size(), include_files_side_by_side(analysis, split),
                          [&](std::size_t f) {
                            of_file[f] = file_definitions(analysis.files[f], static_cast<int>(f));
                          });
    std::map<Text, Definition> defined;
    for (std::size_t f = 1; f < analysis.files.size(); ++f)
      defined.merge(of_file[f]);  // a name keeps its first definition
    auto wanted = std::make_unique<WantedNames>();
    add_wanted(*wanted, analysis, defined);
    ahead.names = read_scene_names(analysis.files[kSceneFile], *wanted, split);
    ahead.wanted = std::move(wanted);
  } catch (...) {
    ahead.failure = std::current_exception();
  }
}

NameIndex index_names(const Analysis& analysis, const LineIndex& index,
                      const std::unordered_set<TextView>& nested_defined, const SceneSplit& split,
                      SceneNamesAhead* ahead) {
  NameIndex names;
  names.declared_identifier.resize(analysis.declarations.size());
  for (const Declaration& declaration : analysis.declarations)
    names.catalogued.insert(declaration.name);

  // The include files first, for what they define; the uses on the pruned
  // include's lines wait until the scene's have been counted, since a name's
  // first use is the scene's when the scene uses it at all.
  // On a big run each file's part is made on its own, side by side, and the
  // parts put together in file order: the pruned include holds their lines
  // in that order. Declarations stand in file and line order, each setting
  // only its own declared identifier.
  struct Part {
    UsesByName kept_uses;
    std::unordered_set<Text> provided;
    std::map<Text, Definition> defined;
  };
  const std::size_t files = analysis.files.size();
  const bool side_by_side = include_files_side_by_side(analysis, split);
  std::vector<Part> parts(side_by_side ? files : 2);
  std::vector<std::size_t> first_declaration(files + 1);  // per file, and one past the last
  for (std::size_t f = 1; f <= files; ++f)
    first_declaration[f] = static_cast<std::size_t>(
        std::lower_bound(analysis.declarations.begin(), analysis.declarations.end(),
                         static_cast<int>(f),
                         [](const Declaration& d, int at) { return d.at.file < at; }) -
        analysis.declarations.begin());
  std::vector<char> all_noted(files, 0);  // every declaration met on a line of code
  const auto any = [](TextView) { return true; };
  for_each_include_file(files, side_by_side, [&](std::size_t f) {
    const int file = static_cast<int>(f);
    Part& part = parts[side_by_side ? f : 1];
    std::size_t next_declaration = first_declaration[f];
    DirectiveStack open;
    for_each_code_line(analysis.files[f], [&](int number, TextView line, TextView,
                                              const std::vector<Token>& tokens) {
      if (index.kept[f][number - 1]) {
        part.kept_uses.start_line();
        index_line(nullptr, &part.provided, tokens, {file, number}, any, [&](const Token& token) {
          part.kept_uses.count(token.text, {file, number}, token.position);
        });
      }
      while (next_declaration < analysis.declarations.size()) {
        const Declaration& declaration = analysis.declarations[next_declaration];
        if (declaration.at.file != file || declaration.at.line != number) break;
        note_identifier(names, declaration, static_cast<int>(next_declaration), line, tokens);
        ++next_declaration;
      }
      add_definitions(part.defined, tokens, open, {file, number});
    });
    all_noted[f] = next_declaration == first_declaration[f + 1];
  });
  // A declaration that no line of code holds (it stands in a comment) ends
  // the noting there, for the files after it too, as one reading does.
  for (std::size_t f = 1; f < files; ++f) {
    if (all_noted[f]) continue;
    for (std::size_t d = first_declaration[f + 1]; d < analysis.declarations.size(); ++d)
      names.declared_identifier[d].clear();
    break;
  }
  UsesByName kept_uses = std::move(parts[1].kept_uses);
  names.provided = std::move(parts[1].provided);
  names.include_defined = std::move(parts[1].defined);
  for (std::size_t f = 2; f < parts.size(); ++f) {
    for (auto& [name, use] : parts[f].kept_uses.uses) {
      auto [entry, fresh] = kept_uses.uses.try_emplace(name, use);
      if (!fresh) entry->second.lines += use.lines;
    }
    names.provided.merge(parts[f].provided);
    names.include_defined.merge(parts[f].defined);  // a name keeps its first definition
  }

  // A name matters when something defines it where the scene does not see
  // it: the catalogue, the include files' code, a nested include.
  WantedNames wanted_names;
  for (TextView name : nested_defined)
    wanted_names.add(name);
  add_wanted(wanted_names, analysis, names.include_defined);
  const auto wanted = [&](TextView name) { return wanted_names.has(name); };
  // The scene read beside skev's marking is the one wanted when it was read
  // for these names (no nested include defines another); else, or when
  // that reading failed, the scene is read here, and fails here if it must.
  const WantedNames* read_for = ahead != nullptr ? ahead->wanted.get() : nullptr;
  const bool taken = read_for != nullptr && read_for->count() == wanted_names.count() &&
                     std::all_of(nested_defined.begin(), nested_defined.end(),
                                 [&](TextView name) { return read_for->has(name); });
  SceneNames scene_names = taken
                               ? std::move(ahead->names)
                               : read_scene_names(analysis.files[kSceneFile], wanted_names, split);
  for (auto& [name, use] : scene_names.uses)
    names.uses.try_emplace(std::move(name), use);
  names.scene_defined = std::move(scene_names.defined);
  names.include_in_code = std::move(scene_names.include_in_code);
  for (auto& [name, use] : kept_uses.uses) {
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
