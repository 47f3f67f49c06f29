#include "report/analysis.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <set>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "failure/run_failure.h"
#include "host/name_resolution.h"
#include "output/block_copier.h"
#include "report/pov_code.h"
#include "report/report_host.h"
#include "run/passes.h"
#include "run/run_state.h"
#include "scan/catalogue.h"
#include "scan/include_list.h"
#include "scan/marking.h"

namespace skev::report {
namespace {

std::string refusal_text(int error_number) {
  if (const char* wording = reading_refusal_wording(error_number)) return wording;
  return "error " + std::to_string(error_number);
}

std::string in_quotes(TextView text) {
  std::string out(1, '\'');
  out += text;
  out += '\'';
  return out;
}

// Where a failure stands: the file in hand and, when known, its line.
std::string failure_place(const ReportHost& host, std::uint64_t line) {
  std::string place = host.last_name;
  if (line > 0) place += ":" + std::to_string(line);
  return place;
}

// Runs one of skev's passes, turning its ends into errors that name the file.
template <typename Pass>
void run_pass(RunState& state, ReportHost& host, Pass&& pass) {
  host.last_error = 0;
  try {
    pass();
    return;
  } catch (const ProcessEnd&) {
    // The file-error trap of a guarded open: the file could not be opened.
    state.channels.close_all_quietly();
    std::string message = host.last_name + ": cannot open";
    if (!host.last_path.empty()) message += " (" + host.last_path + ")";
    message += ": " + refusal_text(host.last_error != 0 ? host.last_error : kFileNotFound);
    message += "; skev stops with \"File error\"";
    throw ReportError{1, message};
  } catch (const RunFailure& failure) {
    state.channels.close_all_quietly();
    // The line in hand, as skev's failure report shows it.
    const bool full = failure.error_number == kTableFull;
    std::string message = failure_place(host, state.location.line) + ": ";
    if (full) {
      message += state.location.step == kStepIncludeList
                     ? "a 17th include; skev's include list holds 16"
                     : "a 1001st declaration; skev's catalogue holds 1000";
    } else {
      message += "cannot read: " + refusal_text(failure.error_number);
    }
    message += "; skev stops with error " + std::to_string(failure.error_number);
    throw ReportError{1, message};
  } catch (const std::bad_alloc&) {
    state.channels.close_all_quietly();
    throw ReportError{1, failure_place(host, state.location.line) + ": out of memory"};
  }
}

// Reads a file through skev's channel, so its lines are exactly skev's lines.
std::vector<Text> read_lines(RunState& state, ReportHost& host, TextView name) {
  std::vector<Text> lines;
  state.location.line = 0;
  run_pass(state, host, [&] {
    state.channels.open_channel(name, 1, ChannelMode::Input);
    while (!state.channels.at_end(1)) {
      lines.emplace_back(state.channels.read_line(1));
      ++state.location.line;
    }
    state.channels.close_channel(1);
  });
  return lines;
}

// One include file's lines held in memory, read as the block copier reads
// a channel; it tells which line it read last.
class MemorySource {
 public:
  explicit MemorySource(const std::vector<Text>& lines) : lines_(lines) {}
  bool at_end() const { return next_ == lines_.size(); }
  TextView read_line() { return lines_[next_++]; }
  void keep_plain_lines() {}
  int last_line() const { return static_cast<int>(next_); }  // 1-based

 private:
  const std::vector<Text>& lines_;
  std::size_t next_ = 0;
};

// The block copier's rule on a file's lines, every declaration's block.
std::vector<Block> blocks_of(int file, const std::vector<Text>& lines) {
  std::vector<Block> blocks;
  MemorySource source(lines);
  for_each_block_line(
      source,
      [&](TextView, Position) {
        blocks.push_back({file, source.last_line(), source.last_line()});
        return true;
      },
      [&](TextView) { blocks.back().last = source.last_line(); });
  return blocks;
}

TextView block_name(const Analysis& analysis, const Block& block) {
  const Text& line = analysis.files[block.file].lines[block.first - 1];
  return declared_name_view(line, find_from(1, line, "#declare"));
}

struct Tokenised {
  std::vector<std::vector<std::vector<Token>>> lines;  // per file, per line
};

enum class DefinitionKind { kDeclare, kLocal, kMacro };

struct Definition {
  Text name;
  DefinitionKind kind;
  Place at;
  int directive_column = 0;  // where its directive stands on the line
};

// Definitions a line's tokens make: "#declare X", "#local X" and "#macro X",
// with the names a macro's parameters and a loop's counter bring.
struct LineDefinitions {
  std::vector<std::pair<DefinitionKind, std::size_t>> made;  // kind, token index of the name
  std::vector<std::size_t> bound;                            // parameters, counters
};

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

// A file that an include file names in its own "#include" lines, read only
// for the names it defines.
struct NestedFile {
  std::string path;
  std::vector<Text> lines;
};

std::vector<Text> read_plain_lines(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  std::vector<Text> lines;
  ok = static_cast<bool>(in);
  if (!ok) return lines;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string all = bytes.str();
  std::size_t start = 0;
  for (std::size_t i = 0; i <= all.size(); ++i) {
    if (i == all.size() || all[i] == '\n' || all[i] == '\r') {
      if (i < all.size() || start < i) lines.push_back(all.substr(start, i - start));
      if (i + 1 < all.size() && all[i] == '\r' && all[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  return lines;
}

// The first of `directories` that holds a file of that name, matched as skev
// matches names.
std::optional<std::string> find_file(TextView name, const std::vector<std::string>& directories) {
  for (const std::string& directory : directories) {
    try {
      const std::string path = resolve_file_name(name, directory).path;
      std::error_code error;
      if (std::filesystem::is_regular_file(path, error)) return path;
    } catch (const RunFailure&) {
      // A name this system cannot take is found nowhere.
    }
  }
  return std::nullopt;
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string current_directory() {
  char* here = ::getcwd(nullptr, 0);
  if (here == nullptr) return ".";
  std::string directory(here);
  std::free(here);
  return directory;
}

// The name of an "#include" directive whose string token is at `quote`: the
// text up to the next quote.
std::optional<Text> string_at(TextView line, std::size_t quote) {
  const std::size_t close = line.find('"', quote + 1);
  if (close == TextView::npos) return std::nullopt;
  return Text(line.substr(quote + 1, close - quote - 1));
}

class Analyser {
 public:
  Analyser(RunState& state, ReportHost& host, const Options& options)
      : state_(state), host_(host), options_(options) {}

  Analysis run();

 private:
  void collect();
  void build_blocks();
  void mark_and_close();
  void mark_recording(TextView line, Place where, int by);
  void write_in_memory();
  void tokenise();
  void index_uses();
  void check_missing_names();
  void check_nested_includes();
  void check_outside_blocks();
  void check_kept_blocks();
  void check_commented_includes();
  void totals();

  void warn(Place at, int column, std::string kind, Text subject, std::string message) {
    analysis_.warnings.push_back(
        {at, column, std::move(kind), std::move(subject), std::move(message)});
  }
  void note(Place at, int column, std::string kind, Text subject, std::string message) {
    analysis_.notes.push_back(
        {at, column, std::move(kind), std::move(subject), std::move(message)});
  }
  const Text& line_at(Place at) const { return analysis_.files[at.file].lines[at.line - 1]; }
  std::string where(Place at) const {
    return std::string(analysis_.files[at.file].name) + ":" + std::to_string(at.line);
  }
  void read_nested(const std::string& path, const Text& name, Place included_at, int depth);

  RunState& state_;
  ReportHost& host_;
  const Options& options_;
  Analysis analysis_;
  Tokenised tokens_;

  std::vector<std::vector<int>> block_of_line_;  // per file, per line: block index or -1
  std::vector<std::vector<char>> kept_line_;     // per file, per line
  std::vector<int> output_block_;                // per output line, its block
  std::vector<Place> first_use_;                 // per catalogued name id
  std::vector<int> used_by_;                     // per name id: block index, or -1 for the scene
  std::vector<char> recorded_;

  struct Use {
    Place at;
    int column = 0;
    int lines = 0;  // how many lines use it
  };
  std::unordered_map<Text, Use> uses_;             // names the scene and the kept blocks use
  std::unordered_map<Text, Place> scene_defined_;  // names the scene defines or binds, and where
  std::unordered_set<Text> provided_;              // names the pruned include defines
  std::map<Text, Definition> include_defined_;     // first definition of a name in the includes
  struct NestedDefinition {
    Text file;
    Place included_at;
    DefinitionKind kind;
  };
  std::map<Text, NestedDefinition> nested_defined_;
  std::set<std::string> nested_read_;
};

Analysis Analyser::run() {
  analysis_.pov_argument = state_.pov_argument;
  analysis_.inc_argument = state_.inc_argument;
  collect();
  build_blocks();
  mark_and_close();
  tokenise();
  index_uses();
  check_nested_includes();
  check_missing_names();
  check_outside_blocks();
  check_kept_blocks();
  check_commented_includes();
  totals();
  return std::move(analysis_);
}

void Analyser::collect() {
  state_.location = {kStepIncludeList, 0};
  run_pass(state_, host_, [&] { collect_includes(state_); });
  state_.location = {kStepCatalogue, 0};
  run_pass(state_, host_, [&] { build_catalogue(state_); });

  // skev's first write empties skeved.inc and then cannot read it as an
  // include: it stops with error 55.
  const FileKey output = host_.key_of(host_.resolve_name(kOutputName));
  for (int slot = 0; slot < state_.includes.count; ++slot) {
    const Text& name = state_.includes.names[slot];
    if (same_file(host_.key_of(host_.resolve_name(name)), output))
      throw ReportError{1, std::string(name) + ": the scene includes the file that skev writes; " +
                               "skev empties it and stops with error 55"};
  }

  SourceFile scene;
  scene.name = state_.pov_argument;
  scene.lines = read_lines(state_, host_, state_.pov_argument);
  scene.path = host_.last_path;
  analysis_.files.push_back(std::move(scene));

  // The include list again, line by line, with what the argument left out.
  int listed = 0;
  const std::vector<Text>& lines = analysis_.files[kSceneFile].lines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Position p = find_from(1, lines[i], "#include");
    if (p == 0) continue;
    IncludeDirective directive;
    directive.line = static_cast<int>(i) + 1;
    if (std::optional<Text> name = include_name_of(lines[i], p)) {
      directive.has_name = true;
      directive.name = *name;
      directive.left_out = !listed_include_of(lines[i], state_.inc_argument).has_value();
      if (!directive.left_out) ++listed;
    }
    analysis_.directives.push_back(directive);
  }
  if (listed != state_.includes.count)
    throw ReportError{1, "internal error: the include list read twice differs"};

  for (int slot = 0; slot < state_.includes.count; ++slot) {
    SourceFile include;
    include.name = state_.includes.names[slot];
    include.lines = read_lines(state_, host_, include.name);
    include.path = host_.last_path;
    analysis_.files.push_back(std::move(include));
  }
}

void Analyser::build_blocks() {
  const std::size_t file_count = analysis_.files.size();
  block_of_line_.resize(file_count);
  kept_line_.resize(file_count);
  for (std::size_t f = 0; f < file_count; ++f) {
    block_of_line_[f].assign(analysis_.files[f].lines.size(), -1);
    kept_line_[f].assign(analysis_.files[f].lines.size(), 0);
  }
  for (std::size_t f = 1; f < file_count; ++f) {
    for (const Block& block : blocks_of(static_cast<int>(f), analysis_.files[f].lines)) {
      const int index = static_cast<int>(analysis_.blocks.size());
      analysis_.blocks.push_back(block);
      for (int line = block.first; line <= block.last; ++line)
        block_of_line_[f][line - 1] = index;
    }
  }
  // Every catalogue entry is the declaration line of one block, in order.
  const DeclarationCatalogue& catalogue = state_.catalogue;
  if (catalogue.count() != static_cast<int>(analysis_.blocks.size()))
    throw ReportError{1, "internal error: catalogue and declaration blocks differ"};
  for (std::size_t b = 0; b < analysis_.blocks.size(); ++b) {
    const Block& block = analysis_.blocks[b];
    const CatalogueEntry& entry = catalogue.entry(static_cast<int>(b));
    if (entry.name != block_name(analysis_, block))
      throw ReportError{1, "internal error: catalogue and declaration blocks differ"};
    Declaration declaration;
    declaration.at = {block.file, block.first};
    declaration.name = entry.name;
    declaration.name_id = catalogue.id_of(entry.name);
    declaration.block = static_cast<int>(b);
    analysis_.declarations.push_back(std::move(declaration));
  }
}

void Analyser::mark_recording(TextView line, Place where, int by) {
  DeclarationCatalogue& catalogue = state_.catalogue;
  const int before = catalogue.unreferenced_count();
  state_.marker.mark_line(line);
  if (catalogue.unreferenced_count() == before) return;
  for (int id = 0; id < catalogue.name_count(); ++id) {
    if (catalogue.is_referenced(id) && !recorded_[id]) {
      recorded_[id] = 1;
      first_use_[id] = where;
      used_by_[id] = by;
    }
  }
}

void Analyser::write_in_memory() {
  // skev's own block rule, with the kept lines collected instead of written.
  analysis_.output.clear();
  output_block_.clear();
  for (std::size_t f = 1; f < analysis_.files.size(); ++f) {
    MemorySource source(analysis_.files[f].lines);
    for_each_kept_line(state_.catalogue, source, [&](TextView) {
      const int line = source.last_line();
      analysis_.output.push_back({static_cast<int>(f), line});
      output_block_.push_back(block_of_line_[f][line - 1]);
    });
  }
  ++analysis_.writes;
}

void Analyser::mark_and_close() {
  const int names = state_.catalogue.name_count();
  first_use_.assign(names, Place{});
  used_by_.assign(names, -1);
  recorded_.assign(names, 0);

  // The scene, as mark_scene reads it.
  const std::vector<Text>& scene = analysis_.files[kSceneFile].lines;
  for (std::size_t i = 0; i < scene.size(); ++i)
    mark_recording(scene[i], {kSceneFile, static_cast<int>(i) + 1}, -1);

  // The closure loop, with the output held in memory instead of skeved.inc:
  // write, then read back and mark until two readings count alike.
  write_in_memory();
  std::int64_t previous = -1;
  for (;;) {
    const std::int64_t current = static_cast<std::int64_t>(analysis_.output.size());
    for (std::size_t i = 0; i < analysis_.output.size(); ++i)
      mark_recording(line_at(analysis_.output[i]), analysis_.output[i], output_block_[i]);
    if (current == previous) break;
    previous = current;
    write_in_memory();
  }

  for (Declaration& declaration : analysis_.declarations) {
    declaration.kept = state_.catalogue.is_referenced(declaration.name_id);
    if (!declaration.kept) continue;
    declaration.first_use = first_use_[declaration.name_id];
    const int by = used_by_[declaration.name_id];
    declaration.used_by = by;  // block index and declaration index coincide
  }
  for (const Place& place : analysis_.output)
    kept_line_[place.file][place.line - 1] = 1;
}

void Analyser::tokenise() {
  tokens_.lines.resize(analysis_.files.size());
  for (std::size_t f = 0; f < analysis_.files.size(); ++f) {
    SourceFile& file = analysis_.files[f];
    CodeReader reader;
    file.code.reserve(file.lines.size());
    for (const Text& line : file.lines)
      file.code.push_back(reader.code_of(line));
    tokens_.lines[f].reserve(file.code.size());
    for (const Text& code : file.code)
      tokens_.lines[f].push_back(tokens_of(code));
  }
  // The identifier each declaration line declares, as the renderer reads it.
  for (Declaration& declaration : analysis_.declarations) {
    const Text& line = line_at(declaration.at);
    const auto& tokens = tokens_.lines[declaration.at.file][declaration.at.line - 1];
    const std::size_t raw = static_cast<std::size_t>(find_from(1, line, "#declare") - 1);
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
      if (tokens[i].kind == Token::kDirective && tokens[i].position == raw &&
          tokens[i + 1].kind == Token::kIdentifier) {
        if (tokens[i + 1].text != declaration.name) {
          declaration.identifier = Text(tokens[i + 1].text);
          declaration.odd_name = true;
        }
        break;
      }
    }
  }
}

void Analyser::index_uses() {
  auto scan = [&](Place at, bool from_scene) {
    const auto& tokens = tokens_.lines[at.file][at.line - 1];
    const LineDefinitions defined = definitions_in(tokens);
    std::vector<char> skip(tokens.size(), 0);
    for (const auto& [kind, index] : defined.made) {
      skip[index] = 1;
      const Text name(tokens[index].text);
      if (from_scene) {
        scene_defined_.try_emplace(name, at);
      } else {
        provided_.insert(name);
      }
    }
    for (std::size_t index : defined.bound) {
      skip[index] = 1;
      if (from_scene) scene_defined_.try_emplace(Text(tokens[index].text), at);
    }
    std::unordered_set<TextView> seen_here;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      if (skip[i] || tokens[i].kind != Token::kIdentifier) continue;
      if (!seen_here.insert(tokens[i].text).second) continue;
      auto [entry, fresh] = uses_.try_emplace(Text(tokens[i].text));
      if (fresh) {
        entry->second.at = at;
        entry->second.column = static_cast<int>(tokens[i].position);
      }
      ++entry->second.lines;
    }
  };
  const int scene_lines = static_cast<int>(analysis_.files[kSceneFile].lines.size());
  for (int line = 1; line <= scene_lines; ++line)
    scan({kSceneFile, line}, true);
  std::set<std::pair<int, int>> done;
  for (const Place& place : analysis_.output)
    if (done.insert({place.file, place.line}).second) scan(place, false);
  for (const Declaration& declaration : analysis_.declarations)
    if (declaration.kept && !declaration.odd_name && is_identifier(declaration.name))
      provided_.insert(declaration.name);

  // Every definition the include files make, kept or not.
  for (std::size_t f = 1; f < analysis_.files.size(); ++f) {
    int macro_depth = 0;
    std::vector<bool> stack;  // per open directive block: is it a macro
    for (std::size_t l = 0; l < tokens_.lines[f].size(); ++l) {
      const auto& tokens = tokens_.lines[f][l];
      const LineDefinitions defined = definitions_in(tokens);
      for (const auto& [kind, index] : defined.made) {
        if (kind == DefinitionKind::kLocal && macro_depth > 0) continue;
        Definition definition{Text(tokens[index].text), kind,
                              Place{static_cast<int>(f), static_cast<int>(l) + 1},
                              static_cast<int>(tokens[index - 1].position)};
        include_defined_.try_emplace(definition.name, definition);
      }
      for (const Token& token : tokens) {
        if (token.kind != Token::kDirective) continue;
        if (opens_directive_block(token.text)) {
          stack.push_back(token.text == "macro");
          if (stack.back()) ++macro_depth;
        } else if (token.text == "end" && !stack.empty()) {
          if (stack.back()) --macro_depth;
          stack.pop_back();
        }
      }
    }
  }
}

void Analyser::read_nested(const std::string& path, const Text& name, Place included_at,
                           int depth) {
  if (depth > 8 || !nested_read_.insert(path).second) return;
  bool ok = false;
  const std::vector<Text> lines = read_plain_lines(path, ok);
  if (!ok) return;
  CodeReader reader;
  int macro_depth = 0;
  std::vector<bool> stack;
  for (const Text& line : lines) {
    const Text code = reader.code_of(line);
    const std::vector<Token> tokens = tokens_of(code);
    for (const auto& [kind, index] : definitions_in(tokens).made) {
      if (kind == DefinitionKind::kLocal && macro_depth > 0) continue;
      nested_defined_.try_emplace(Text(tokens[index].text),
                                  NestedDefinition{name, included_at, kind});
    }
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      const Token& token = tokens[i];
      if (token.kind != Token::kDirective) continue;
      if (opens_directive_block(token.text)) {
        stack.push_back(token.text == "macro");
        if (stack.back()) ++macro_depth;
      } else if (token.text == "end" && !stack.empty()) {
        if (stack.back()) --macro_depth;
        stack.pop_back();
      } else if (token.text == "include" && macro_depth == 0 && i + 1 < tokens.size() &&
                 tokens[i + 1].kind == Token::kString) {
        if (std::optional<Text> inner = string_at(line, tokens[i + 1].position)) {
          std::vector<std::string> directories{directory_of(path)};
          directories.insert(directories.end(), options_.library.begin(), options_.library.end());
          if (std::optional<std::string> found = find_file(*inner, directories))
            read_nested(*found, name, included_at, depth + 1);
        }
      }
    }
  }
}

void Analyser::check_nested_includes() {
  std::set<Text> listed;
  for (std::size_t f = 1; f < analysis_.files.size(); ++f)
    listed.insert(analysis_.files[f].name);
  std::set<std::string> done;  // a file listed twice is looked at once
  const std::string here = current_directory();
  for (std::size_t f = 1; f < analysis_.files.size(); ++f) {
    const SourceFile& file = analysis_.files[f];
    if (!done.insert(file.path).second) continue;
    int macro_depth = 0;
    std::vector<bool> stack;
    for (std::size_t l = 0; l < file.lines.size(); ++l) {
      const auto& tokens = tokens_.lines[f][l];
      const Place at{static_cast<int>(f), static_cast<int>(l) + 1};
      for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        if (token.kind != Token::kDirective) continue;
        if (opens_directive_block(token.text)) {
          stack.push_back(token.text == "macro");
          if (stack.back()) ++macro_depth;
          continue;
        }
        if (token.text == "end" && !stack.empty()) {
          if (stack.back()) --macro_depth;
          stack.pop_back();
          continue;
        }
        if (token.text != "include") continue;
        const int column = static_cast<int>(token.position);
        const bool named = i + 1 < tokens.size() && tokens[i + 1].kind == Token::kString;
        std::optional<Text> name;
        if (named) name = string_at(file.lines[l], tokens[i + 1].position);
        const Text shown = name ? *name : Text("(a name computed when the renderer runs)");
        if (kept_line_[f][l]) {
          warn(at, column, "include-kept", shown,
               "the pruned include keeps this line, so it will include " + in_quotes(shown) +
                   " itself");
          continue;
        }
        if (!name) {
          note(at, column, "include-computed", shown,
               "an include whose name is computed; skev does not follow it");
          continue;
        }
        if (listed.count(normal_include_name(*name))) {
          note(at, column, "include-listed", *name,
               "this include's own #include is left out, but the scene lists " + in_quotes(*name) +
                   " too, so its declarations are catalogued");
          continue;
        }
        if (macro_depth > 0) {
          note(at, column, "include-in-macro", *name,
               "an #include inside a macro, left out with the macro");
          continue;
        }
        // Look for it where the renderer would: beside the including file,
        // in the current directory, then in the library directories given.
        std::vector<std::string> directories{directory_of(file.path), here};
        directories.insert(directories.end(), options_.library.begin(), options_.library.end());
        const std::optional<std::string> found = find_file(*name, directories);
        if (found) read_nested(*found, *name, at, 0);
        if (found) {
          note(at, column, "include-nested", *name,
               "skev does not read an include file's own #include lines; what " + in_quotes(*name) +
                   " declares is missing unless the scene lists it");
        } else {
          warn(at, column, "include-unread", *name,
               "skev does not read an include file's own #include lines, and " + in_quotes(*name) +
                   " is not here to be checked: the pruned include lacks whatever it declares");
        }
      }
    }
  }
}

void Analyser::check_missing_names() {
  // In the order of first use, so the warnings read like the scene.
  std::vector<std::pair<const Text*, const Use*>> used;
  used.reserve(uses_.size());
  for (const auto& [name, use] : uses_)
    used.push_back({&name, &use});
  std::sort(used.begin(), used.end(), [&](const auto& a, const auto& b) {
    const auto rank = [&](const Place& p) {
      return p.file == kSceneFile ? std::pair<int, int>{0, p.line} : std::pair<int, int>{1, 0};
    };
    if (rank(a.second->at) != rank(b.second->at)) return rank(a.second->at) < rank(b.second->at);
    return *a.first < *b.first;
  });

  const DeclarationCatalogue& catalogue = state_.catalogue;
  for (const auto& [name_pointer, use_pointer] : used) {
    const Text& name = *name_pointer;
    const Use& use = *use_pointer;
    if (scene_defined_.count(name) || provided_.count(name)) continue;
    const std::string also =
        use.lines > 1 ? " (used on " + std::to_string(use.lines) + " lines)" : "";
    const int id = catalogue.id_of(name);
    if (id >= 0) {
      // Catalogued and dropped: skev's rule did not count this use.
      const Text& line = line_at(use.at);
      const Position p = find_from(1, line, name);
      const Position r = find_from(p, line, " ");
      const Text word = r == 0 ? mid_part(line, p, kMaxTextLength) : mid_part(line, p, r - p);
      std::string why;
      if (p > 1 && is_identifier_byte(static_cast<unsigned char>(line[p - 2]))) {
        Position begin = p;
        while (begin > 1 && is_identifier_byte(static_cast<unsigned char>(line[begin - 2])))
          --begin;
        Position end = p + text_length(name);
        while (end <= text_length(line) &&
               is_identifier_byte(static_cast<unsigned char>(line[end - 1])))
          ++end;
        why = "its first occurrence on the line is inside " +
              in_quotes(mid_part(line, begin, end - begin)) +
              ", and skev looks at the first occurrence only";
      } else {
        why = "skev reads " + in_quotes(word) +
              " here and counts a name only when a blank or the line end follows it";
      }
      warn(use.at, use.column, "dropped-name", name,
           in_quotes(name) + " is dropped: " + why + also);
      continue;
    }
    const auto defined = include_defined_.find(name);
    if (defined != include_defined_.end()) {
      const Definition& definition = defined->second;
      const std::string source = where(definition.at);
      std::string why;
      switch (definition.kind) {
        case DefinitionKind::kMacro:
          why = "is a macro (" + source + "), and skev copies declaration blocks only";
          break;
        case DefinitionKind::kLocal:
          why = "is defined with #local (" + source + "), and skev catalogues #declare only";
          break;
        case DefinitionKind::kDeclare: {
          const Text& line = line_at(definition.at);
          const Position p = find_from(1, line, "#declare");
          if (p == 0) {
            why = "is declared at " + source +
                  " without the exact text '#declare', which is what skev looks for";
          } else if (definition.directive_column != static_cast<int>(p - 1)) {
            why = "is declared at " + source +
                  " after the line's first '#declare' (catalogued as " +
                  in_quotes(declared_name_view(line, p)) + "); skev catalogues one name per line";
          } else {
            why = "is declared at " + source + " but catalogued as " +
                  in_quotes(declared_name_view(line, p)) + ", since a name runs to the first blank";
          }
          break;
        }
      }
      warn(use.at, use.column, "uncatalogued", name, in_quotes(name) + " " + why + also);
      continue;
    }
    const auto nested = nested_defined_.find(name);
    if (nested != nested_defined_.end()) {
      warn(use.at, use.column, "nested-include", name,
           in_quotes(name) + " is defined in " + in_quotes(nested->second.file) + ", which " +
               where(nested->second.included_at) +
               " includes; skev does not read an include file's own #include lines" + also);
    }
  }
}

// Statements that put something into the scene or change how it renders.
bool is_scene_statement(TextView word) {
  static const std::set<TextView> words{"object",
                                        "sphere",
                                        "box",
                                        "cylinder",
                                        "cone",
                                        "torus",
                                        "plane",
                                        "union",
                                        "merge",
                                        "difference",
                                        "intersection",
                                        "light_source",
                                        "camera",
                                        "background",
                                        "fog",
                                        "sky_sphere",
                                        "rainbow",
                                        "global_settings",
                                        "media",
                                        "photons",
                                        "mesh",
                                        "mesh2",
                                        "text",
                                        "blob",
                                        "lathe",
                                        "sor",
                                        "prism",
                                        "superellipsoid",
                                        "height_field",
                                        "julia_fractal",
                                        "isosurface",
                                        "parametric",
                                        "polygon",
                                        "triangle",
                                        "smooth_triangle",
                                        "disc",
                                        "bicubic_patch",
                                        "sphere_sweep",
                                        "quadric",
                                        "quartic",
                                        "poly",
                                        "cubic",
                                        "ovus",
                                        "lemon",
                                        "light_group",
                                        "radiosity"};
  return words.count(word) != 0;
}

void Analyser::check_outside_blocks() {
  std::set<std::string> done;
  for (std::size_t f = 1; f < analysis_.files.size(); ++f) {
    const SourceFile& file = analysis_.files[f];
    if (!done.insert(file.path).second) continue;
    int braces = 0;
    int macro_depth = 0;
    std::vector<bool> stack;
    int directive_lines = 0;
    Place first_directive;
    Text first_directive_word;
    for (std::size_t l = 0; l < file.lines.size(); ++l) {
      const auto& tokens = tokens_.lines[f][l];
      const Place at{static_cast<int>(f), static_cast<int>(l) + 1};
      const bool outside = block_of_line_[f][l] < 0;
      if (outside && !tokens.empty() && macro_depth == 0 && braces <= 0) {
        const Token& first = tokens.front();
        if (first.kind == Token::kIdentifier && is_scene_statement(first.text)) {
          warn(at, static_cast<int>(first.position), "outside-block", Text(first.text),
               in_quotes(first.text) + " stands outside every declaration block, so the pruned " +
                   "include leaves it out of the scene");
        } else if (first.kind == Token::kDirective && first.text == "default") {
          warn(at, static_cast<int>(first.position), "outside-block", "#default",
               "'#default' stands outside every declaration block, so the pruned include leaves "
               "the scene's defaults unchanged");
        } else if (first.kind == Token::kDirective && first.text != "include" &&
                   first.text != "macro" && first.text != "local") {
          if (directive_lines++ == 0) {
            first_directive = at;
            first_directive_word = "#" + Text(first.text);
          }
        }
      }
      for (const Token& token : tokens) {
        if (token.kind == Token::kPunctuation && token.text == "{") ++braces;
        if (token.kind == Token::kPunctuation && token.text == "}") --braces;
        if (token.kind != Token::kDirective) continue;
        if (opens_directive_block(token.text)) {
          stack.push_back(token.text == "macro");
          if (stack.back()) ++macro_depth;
        } else if (token.text == "end" && !stack.empty()) {
          if (stack.back()) --macro_depth;
          stack.pop_back();
        }
      }
    }
    if (directive_lines > 0) {
      note(first_directive, -1, "outside-directives", first_directive_word,
           std::to_string(directive_lines) +
               " directive line(s) outside every declaration block (such as #version and "
               "#ifndef guards) are left out");
    }
  }
}

void Analyser::check_kept_blocks() {
  std::set<std::pair<std::string, int>> done;
  for (std::size_t b = 0; b < analysis_.blocks.size(); ++b) {
    const Declaration& declaration = analysis_.declarations[b];
    if (!declaration.kept) continue;
    const Block& block = analysis_.blocks[b];
    const SourceFile& file = analysis_.files[block.file];
    if (!done.insert({file.path, block.first}).second) continue;
    // Read the block on its own, as the renderer reads it in the pruned include.
    CodeReader reader;
    Nesting nesting;
    for (int line = block.first; line <= block.last; ++line)
      nesting.add(tokens_of(reader.code_of(file.lines[line - 1])));
    const Place at{block.file, block.first};
    const std::string range = where(at) + "-" + std::to_string(block.last);
    if (nesting.braces > 0) {
      warn(at, -1, "open-block", declaration.name,
           "the kept block " + range + " ends with " + std::to_string(nesting.braces) +
               " brace(s) still open: an empty line ended it before its statement ended");
    } else if (nesting.lowest_braces < 0) {
      warn(at, -1, "open-block", declaration.name,
           "the kept block " + range + " closes " + std::to_string(-nesting.lowest_braces) +
               " brace(s) that it did not open");
    }
    if (nesting.directives > 0) {
      warn(at, -1, "open-block", declaration.name,
           "the kept block " + range + " ends inside " + std::to_string(nesting.directives) +
               " unfinished #if, #while, #macro or similar directive(s)");
    } else if (nesting.lowest_directives < 0) {
      warn(at, -1, "open-block", declaration.name,
           "the kept block " + range + " holds " + std::to_string(-nesting.lowest_directives) +
               " #end(s) of directive(s) that began outside it");
    }
    if (reader.in_comment()) {
      warn(at, -1, "open-block", declaration.name,
           "the kept block " + range + " ends inside a /* comment */");
    }
  }
  for (const Declaration& declaration : analysis_.declarations) {
    if (!declaration.odd_name) continue;
    note(declaration.at, -1, "odd-name", declaration.name,
         "declares " + in_quotes(declaration.identifier) + " but is catalogued as " +
             in_quotes(declaration.name) + ", since a name runs to the first blank");
  }
  for (const IncludeDirective& directive : analysis_.directives) {
    if (!directive.has_name) {
      note({kSceneFile, directive.line}, -1, "include-unnamed", "#include",
           "skev finds no name between two quotes after this #include, and lists nothing");
    }
  }
}

void Analyser::check_commented_includes() {
  // skev lists an include from any "#include" text, comments included; the
  // renderer reads only those in code.
  const SourceFile& scene = analysis_.files[kSceneFile];
  std::map<Text, std::pair<int, bool>> seen;  // name: first line, read by the renderer
  for (const IncludeDirective& directive : analysis_.directives) {
    if (!directive.has_name || directive.left_out) continue;
    const Text& line = scene.lines[directive.line - 1];
    const Position p = find_from(1, line, "#include");
    const bool in_code = scene.code[directive.line - 1][p - 1] == '#';
    auto [entry, fresh] = seen.try_emplace(directive.name, directive.line, in_code);
    if (!fresh) entry->second.second = entry->second.second || in_code;
  }
  for (const auto& [name, state] : seen) {
    if (state.second) continue;
    const Place at{kSceneFile, state.first};
    std::vector<const Declaration*> kept;
    for (const Declaration& declaration : analysis_.declarations)
      if (declaration.kept && analysis_.files[declaration.at.file].name == name)
        kept.push_back(&declaration);
    if (kept.empty()) {
      note(at, -1, "include-commented", name,
           "this #include is inside a comment: skev lists " + in_quotes(name) +
               " all the same, but keeps nothing of it");
      continue;
    }
    warn(at, -1, "include-commented", name,
         "this #include is inside a comment, so the renderer never reads " + in_quotes(name) +
             ", but skev lists it: the pruned include brings in " + std::to_string(kept.size()) +
             " of its declarations, such as " + in_quotes(kept.front()->name));
    std::set<Text> named;
    for (const Declaration* declaration : kept) {
      const auto defined = scene_defined_.find(declaration->name);
      if (defined == scene_defined_.end() || !named.insert(declaration->name).second) continue;
      warn(defined->second, -1, "redeclared", declaration->name,
           "the scene declares " + in_quotes(declaration->name) + ", which the pruned include " +
               "now declares before it (from " + in_quotes(name) +
               ", which the scene includes only in a comment)");
    }
  }
}

void Analyser::totals() {
  Totals& totals = analysis_.totals;
  for (std::size_t f = 1; f < analysis_.files.size(); ++f) {
    for (const Text& line : analysis_.files[f].lines) {
      ++totals.lines;
      totals.bytes += static_cast<std::int64_t>(line.size()) + 2;
    }
  }
  for (const Place& place : analysis_.output) {
    ++totals.kept_lines;
    totals.kept_bytes += static_cast<std::int64_t>(line_at(place).size()) + 2;
  }
}

}  // namespace

Analysis analyse(RunState& state, ReportHost& host, const Options& options) {
  return Analyser(state, host, options).run();
}

}  // namespace skev::report
