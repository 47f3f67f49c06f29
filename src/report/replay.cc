#include "report/replay.h"

#include <filesystem>
#include <new>
#include <optional>
#include <string>

#include "failure/run_failure.h"
#include "output/block_copier.h"
#include "report/report_host.h"
#include "run/passes.h"
#include "run/run_state.h"
#include "scan/catalogue.h"
#include "scan/include_list.h"
#include "scan/marking.h"

namespace skev::report {
namespace {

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
SourceFile read_source(RunState& state, ReportHost& host, TextView name) {
  SourceFile file;
  file.name = Text(name);
  state.location.line = 0;
  run_pass(state, host, [&] {
    state.channels.open_channel(name, kReadChannel, ChannelMode::Input);
    file.path = host.last_path;
    // The lines are at most the file's bytes: one allocation, not a doubling
    // (and not shrunk afterwards, which would copy them once more).
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file.path, error);
    if (!error) file.reserve(static_cast<std::size_t>(size));
    while (!state.channels.at_end(kReadChannel)) {
      file.add_line(state.channels.read_line(kReadChannel));
      ++state.location.line;
    }
    state.channels.close_channel(kReadChannel);
  });
  return file;
}

// One include file held in memory, read as the block copier reads a
// channel; it tells which line it read last.
class MemorySource {
 public:
  explicit MemorySource(const SourceFile& file) : file_(file) {}
  bool at_end() const { return next_ > file_.line_count(); }
  TextView read_line() { return file_.line(next_++); }
  void keep_plain_lines() {}
  int last_line() const { return next_ - 1; }  // 1-based

 private:
  const SourceFile& file_;
  int next_ = 1;
};

// The block copier's rule on a file's lines, every declaration's block.
std::vector<Block> blocks_of(int index, const SourceFile& file) {
  std::vector<Block> blocks;
  MemorySource source(file);
  for_each_block_line(
      source,
      [&](TextView, Position) {
        blocks.push_back({index, source.last_line(), source.last_line()});
        return true;
      },
      [&](TextView) { blocks.back().last = source.last_line(); });
  return blocks;
}

class PassReplay {
 public:
  PassReplay(RunState& state, ReportHost& host) : state_(state), host_(host) {}
  Replay run();

 private:
  void read_files();
  void build_blocks();
  void mark_and_close();
  void mark_recording(TextView line, Place where, int by);
  void write_in_memory();
  TextView line_at(Place at) const { return analysis_.files[at.file].line(at.line); }

  RunState& state_;
  ReportHost& host_;
  Analysis analysis_;
  LineIndex index_;
  std::vector<int> output_block_;  // per output line, its block
  std::vector<Place> first_use_;   // per catalogued name id
  std::vector<int> used_by_;       // per name id: block index, or -1 for the scene
  std::vector<char> recorded_;
};

Replay PassReplay::run() {
  analysis_.pov_argument = state_.pov_argument;
  analysis_.inc_argument = state_.inc_argument;
  read_files();
  build_blocks();
  mark_and_close();
  return {std::move(analysis_), std::move(index_)};
}

void PassReplay::read_files() {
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

  analysis_.files.push_back(read_source(state_, host_, state_.pov_argument));

  // The include list again, line by line, with what the argument left out.
  int listed = 0;
  const SourceFile& scene = analysis_.files[kSceneFile];
  for (int number = 1; number <= scene.line_count(); ++number) {
    const TextView line = scene.line(number);
    const Position p = find_from(1, line, "#include");
    if (p == 0) continue;
    IncludeDirective directive;
    directive.line = number;
    if (std::optional<Text> name = include_name_of(line, p)) {
      directive.has_name = true;
      directive.name = *name;
      directive.left_out = !listed_include_of(line, state_.inc_argument).has_value();
      if (!directive.left_out) ++listed;
    }
    analysis_.directives.push_back(directive);
  }
  if (listed != state_.includes.count)
    throw ReportError{1, "internal error: the include list read twice differs"};

  for (int slot = 0; slot < state_.includes.count; ++slot)
    analysis_.files.push_back(read_source(state_, host_, state_.includes.names[slot]));
}

void PassReplay::build_blocks() {
  const std::size_t file_count = analysis_.files.size();
  index_.block_of_line.resize(file_count);
  index_.kept.resize(file_count);
  for (std::size_t f = 0; f < file_count; ++f) {
    const std::size_t lines = static_cast<std::size_t>(analysis_.files[f].line_count());
    index_.block_of_line[f].assign(lines, -1);
    index_.kept[f].assign(lines, 0);
  }
  for (std::size_t f = 1; f < file_count; ++f) {
    for (const Block& block : blocks_of(static_cast<int>(f), analysis_.files[f])) {
      const int index = static_cast<int>(analysis_.blocks.size());
      analysis_.blocks.push_back(block);
      for (int line = block.first; line <= block.last; ++line)
        index_.block_of_line[f][line - 1] = index;
    }
  }
  // Every catalogue entry is the declaration line of one block, in order.
  const DeclarationCatalogue& catalogue = state_.catalogue;
  if (catalogue.count() != static_cast<int>(analysis_.blocks.size()))
    throw ReportError{1, "internal error: catalogue and declaration blocks differ"};
  for (std::size_t b = 0; b < analysis_.blocks.size(); ++b) {
    const Block& block = analysis_.blocks[b];
    const CatalogueEntry& entry = catalogue.entry(static_cast<int>(b));
    const TextView line = analysis_.files[block.file].line(block.first);
    if (entry.name != declared_name_view(line, find_from(1, line, "#declare")))
      throw ReportError{1, "internal error: catalogue and declaration blocks differ"};
    Declaration declaration;
    declaration.at = {block.file, block.first};
    declaration.name = entry.name;
    declaration.name_id = catalogue.id_of(entry.name);
    declaration.block = static_cast<int>(b);
    analysis_.declarations.push_back(std::move(declaration));
  }
}

void PassReplay::mark_recording(TextView line, Place where, int by) {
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

void PassReplay::write_in_memory() {
  // skev's own block rule, with the kept lines collected instead of written.
  analysis_.output.clear();
  output_block_.clear();
  for (std::size_t f = 1; f < analysis_.files.size(); ++f) {
    MemorySource source(analysis_.files[f]);
    for_each_kept_line(state_.catalogue, source, [&](TextView) {
      const int line = source.last_line();
      analysis_.output.push_back({static_cast<int>(f), line});
      output_block_.push_back(index_.block_of_line[f][line - 1]);
    });
  }
  ++analysis_.writes;
}

void PassReplay::mark_and_close() {
  const int names = state_.catalogue.name_count();
  first_use_.assign(names, Place{});
  used_by_.assign(names, -1);
  recorded_.assign(names, 0);

  // The scene, as mark_scene reads it.
  const SourceFile& scene = analysis_.files[kSceneFile];
  for (int number = 1; number <= scene.line_count(); ++number)
    mark_recording(scene.line(number), {kSceneFile, number}, -1);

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
    declaration.used_by = used_by_[declaration.name_id];  // block and declaration indices coincide
  }
  for (const Place& place : analysis_.output)
    index_.kept[place.file][place.line - 1] = 1;
}

}  // namespace

std::string refusal_text(int error_number) {
  if (const char* wording = reading_refusal_wording(error_number)) return wording;
  return "error " + std::to_string(error_number);
}

Replay replay_passes(RunState& state, ReportHost& host) {
  return PassReplay(state, host).run();
}

}  // namespace skev::report
