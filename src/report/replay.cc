#include "report/replay.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "failure/run_failure.h"
#include "host/native_host.h"
#include "host/pieces.h"
#include "output/block_copier.h"
#include "report/checks.h"
#include "report/report_host.h"
#include "run/passes.h"
#include "run/run_state.h"
#include "scan/catalogue.h"
#include "scan/include_list.h"
#include "scan/marking.h"

namespace skev::report {
namespace {

[[noreturn]] void internal_error(const std::string& what) {
  throw ReportError{kReportFileErrorStatus, "internal error: " + what, "", 0, 0};
}

// The name an "#include" at `p` names, read between the quotes that the
// list's rule reads, as the line spells it; the line must name one.
Text spelt_include_name(TextView line, Position p) {
  const std::size_t open_quote = line.find('"', static_cast<std::size_t>(p + 8));
  const std::size_t close_quote = line.find('"', open_quote + 1);
  return trim_trailing_blanks(
      trim_leading_blanks(line.substr(open_quote + 1, close_quote - open_quote - 1)));
}

// The file in hand as the user would type it: the path it resolved to, or,
// when no such file exists, the name as the user spelt it.
std::string file_in_hand(const ReportHost& host, TextView spelt) {
  std::error_code error;
  if (!host.last_path.empty() && std::filesystem::exists(host.last_path, error))
    return shown_path(host.last_path);
  return spelt.empty() ? std::string(host.last_name) : std::string(spelt);
}

// Where the scene names an include that skev cannot open: the scene line
// that an editor should show, and the column of its "#include".
struct NamedAt {
  int line = 0;
  int column = 0;
};

// Runs one of skev's passes, turning its ends into errors that name the file.
// `scene` is the scene as read so far (null before it is read), so that an
// include that cannot be opened is shown where the scene names it.
template <typename Pass>
void run_pass(RunState& state, ReportHost& host, const SourceFile* scene, Pass&& pass) {
  host.last_error = 0;
  try {
    pass();
    return;
  } catch (const ProcessEnd&) {
    // The file-error trap of a guarded open: the file could not be opened.
    state.channels.close_all_quietly();
    ReportError error{kReportFileErrorStatus, "", "", 0, 0};
    const std::string why = refusal_text(host.last_error != 0 ? host.last_error : kFileNotFound) +
                            "; skev stops with \"File error\"";
    if (scene != nullptr && state.location.step == kStepCatalogue) {
      for (int number = 1; number <= scene->line_count(); ++number) {
        const TextView line = scene->line(number);
        if (listed_include_of(line, state.inc_argument) != host.last_name) continue;
        // Shown where the scene names it, as the scene spells it.
        const Position p = find_from(1, line, "#include");
        const Text spelt = spelt_include_name(line, p);
        error.path = scene->shown;
        error.line = number;
        error.column = static_cast<int>(p);
        error.message = "cannot open the include file '" + file_in_hand(host, spelt) + "': " + why;
        throw error;
      }
    }
    error.path = file_in_hand(host, host.typed(host.last_name));
    error.message = "cannot open it: " + why;
    throw error;
  } catch (const RunFailure& failure) {
    state.channels.close_all_quietly();
    // The line in hand, as skev's failure report shows it.
    ReportError error{kReportFileErrorStatus, "", "", 0, 0};
    error.path = host.last_path.empty() ? std::string(host.last_name) : shown_path(host.last_path);
    error.line = static_cast<int>(state.location.line);
    error.column = error.line > 0 ? 1 : 0;
    if (failure.error_number == kTableFull) {
      error.message = state.location.step == kStepIncludeList
                          ? "a 17th include; skev's include list holds 16"
                          : "a 1001st declaration; skev's catalogue holds 1000";
    } else {
      error.message = "cannot read: " + refusal_text(failure.error_number);
    }
    error.message += "; " + skev_stops_with(failure.error_number);
    throw error;
  } catch (const std::bad_alloc&) {
    state.channels.close_all_quietly();
    throw ReportError{kReportFileErrorStatus, "out of memory", shown_path(host.last_path),
                      static_cast<int>(state.location.line), 0};
  }
}

// Reads a file through skev's channel, so its lines are exactly skev's lines.
// `opened`, when given, is called once the file is open.
SourceFile read_source(RunState& state, ReportHost& host, TextView name, std::size_t piece_bytes,
                       const std::function<void()>& opened = {}) {
  SourceFile file;
  file.name = Text(name);
  state.location.line = 0;
  run_pass(state, host, nullptr, [&] {
    state.channels.open_channel(name, kReadChannel, ChannelMode::Input);
    if (opened) opened();
    file.path = host.last_path;
    file.shown = shown_path(file.path);
    // The lines and their ends are at most the file's bytes and a last CR
    // LF: one allocation, not a doubling (and not shrunk afterwards, which
    // would copy them once more).
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file.path, error);
    if (!error) file.reserve(static_cast<std::size_t>(size) + 2);
    // A big file's line tables are made in pieces side by side once its
    // bytes are in: reading it through the channel then only finds its lines.
    if (!error && size >= 2 * piece_bytes && usable_cpus() >= 2)
      file.defer_line_tables(piece_bytes);
    // Runs of lines that read as their bytes are taken from the channel's
    // buffer in one piece; the others line by line.
    while (!state.channels.at_end(kReadChannel)) {
      std::uint64_t lines = 0;
      const std::size_t taken = file.add_plain_lines(state.channels.waiting(kReadChannel), lines);
      if (taken > 0) {
        state.channels.consume(kReadChannel, taken);
        state.location.line += lines;
        continue;
      }
      file.add_line(state.channels.read_line(kReadChannel));
      ++state.location.line;
    }
    state.channels.close_channel(kReadChannel);
    file.finish_line_tables();
  });
  return file;
}

// Lines `first` to `last` of the scene that hold an "#include", with what
// the include argument leaves out; `listed` counts those it does not.
std::vector<IncludeDirective> scene_directives(const SourceFile& scene, int first, int last,
                                               TextView inc_argument, int& listed) {
  std::vector<IncludeDirective> directives;
  listed = 0;
  for (int number = scene.next_line_holding(first, kHash); number <= last;
       number = scene.next_line_holding(number + 1, kHash)) {
    const TextView line = scene.line(number);
    const Position p = find_from(1, line, "#include");
    if (p == 0) continue;
    IncludeDirective directive;
    directive.line = number;
    directive.column = static_cast<int>(p - 1);
    if (std::optional<Text> name = include_name_of(line, p)) {
      directive.has_name = true;
      directive.name = *name;
      directive.written = spelt_include_name(line, p);
      directive.left_out = !listed_include_of(line, inc_argument).has_value();
      if (!directive.left_out) ++listed;
    }
    directives.push_back(std::move(directive));
  }
  return directives;
}

// One include file held in memory, read as the block copier reads a
// channel; it tells which line it read last. It passes over lines without
// '#' outside the wanted blocks in bulk, and hands runs of plain block lines
// (non-empty, without '#') over to `plain(first, last)` instead of reading
// them one by one: a mesh's block is a million such lines.
template <typename Plain>
class MemorySource {
 public:
  MemorySource(const SourceFile& file, Plain plain) : file_(file), plain_(plain) {}
  bool at_end() const { return next_ > file_.line_count(); }
  TextView read_line() { return file_.line(next_++); }
  void pass_plain_lines() {
    while (next_ <= file_.line_count() && !file_.holds_hash(next_))
      ++next_;
  }
  void keep_plain_lines() {
    const int first = next_;
    while (next_ <= file_.line_count() && !file_.holds_hash(next_) && !file_.line(next_).empty())
      ++next_;
    if (next_ > first) plain_(first, next_ - 1);
  }
  int last_line() const { return next_ - 1; }  // 1-based

 private:
  const SourceFile& file_;
  Plain plain_;
  int next_ = 1;
};

// The block copier's rule on a file's lines, every declaration's block.
std::vector<Block> blocks_of(int index, const SourceFile& file) {
  std::vector<Block> blocks;
  MemorySource source(file, [&](int, int last) { blocks.back().last = last; });
  for_each_block_line(
      source,
      [&](TextView, Position) {
        blocks.push_back({index, source.last_line(), source.last_line()});
        return true;
      },
      [&](TextView) { blocks.back().last = source.last_line(); });
  return blocks;
}

// Work run on a thread of its own for as long as this lives.
class Beside {
 public:
  explicit Beside(std::function<void()> work) : work_(std::move(work)) {
    if (!work_) return;
    try {
      thread_ = std::thread(work_);
    } catch (const std::system_error&) {
      // Left undone: whoever wanted it does it then.
    }
  }
  ~Beside() { join(); }
  bool started() const { return thread_.joinable(); }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  Beside(const Beside&) = delete;
  Beside& operator=(const Beside&) = delete;

 private:
  std::function<void()> work_;
  std::thread thread_;
};

class PassReplay {
 public:
  PassReplay(RunState& state, ReportHost& host, bool every_reading, std::size_t piece_bytes,
             const BesideMarking& beside)
      : state_(state),
        host_(host),
        every_reading_(every_reading),
        piece_bytes_(piece_bytes),
        beside_(beside) {}
  Replay run();

 private:
  // What the include list's thread read after the list: the catalogue and
  // the include files, each taken only when all of it was read.
  struct ReadAhead {
    std::optional<DeclarationCatalogue> catalogue;
    std::optional<std::vector<SourceFile>> includes;
  };
  void read_files();
  ReadAhead read_scene_and_list();
  void finish_directives();
  void build_blocks();
  void mark_and_close();
  void mark_recording(TextView line, Place where, int by);
  void mark_run(int f, int first, int last, int by);
  void record_first_uses(int f, int first, int last, int by);
  void write_in_memory();
  TextView line_at(Place at) const { return analysis_.files[at.file].line(at.line); }

  RunState& state_;
  ReportHost& host_;
  const bool every_reading_;
  const std::size_t piece_bytes_;
  const BesideMarking& beside_;
  int block_of(const Place& at) const { return index_.block_of(at.file, at.line); }

  Analysis analysis_;
  LineIndex index_;
  std::vector<Place> first_use_;  // per catalogued name id
  std::vector<int> used_by_;      // per name id: block index, or -1 for the scene
  std::vector<char> recorded_;
  // The scene's "#include" lines, found on a thread of their own on a big
  // scene while the rest goes on; joined before analysis_ goes.
  int listed_ = 0;
  std::exception_ptr unread_;
  std::optional<Beside> finder_;
};

Replay PassReplay::run() {
  analysis_.pov_argument = state_.pov_argument;
  analysis_.inc_argument = state_.inc_argument;
  read_files();
  // What fails from here on comes after the scene's "#include" lines in a
  // run in order: it is raised once they are checked.
  std::exception_ptr failed;
  try {
    build_blocks();
    const Beside beside(beside_ ? beside_(analysis_) : std::function<void()>());
    mark_and_close();
  } catch (...) {
    failed = std::current_exception();
  }
  finish_directives();
  if (failed) std::rethrow_exception(failed);
  return {std::move(analysis_), std::move(index_)};
}

void PassReplay::finish_directives() {
  if (finder_) finder_->join();
  if (unread_) std::rethrow_exception(unread_);
  if (listed_ != state_.includes.count) internal_error("the include list read twice differs");
}

// skev's include list and the scene's lines: two readings of the scene,
// each through a channel of its own. A big scene's list is made on a thread
// of its own, with a host and run state of its own, started once the scene
// is open here: the host's name lookup must not run on two threads at once,
// and nothing is looked up here again before it is joined. A failure of
// the list is the one raised, as the list comes first in skev's order.
PassReplay::ReadAhead PassReplay::read_scene_and_list() {
  std::exception_ptr not_listed;
  const auto list = [&not_listed](RunState& state, ReportHost& host) {
    state.location = {kStepIncludeList, 0};
    try {
      run_pass(state, host, nullptr, [&] { collect_includes(state); });
    } catch (...) {
      not_listed = std::current_exception();
    }
  };
  // Big or not by the word the user typed, before any lookup: the choice
  // changes only the time it takes.
  std::error_code error;
  const std::string typed = host_.typed(state_.pov_argument);
  const std::uintmax_t size = typed.empty() ? 0 : std::filesystem::file_size(typed, error);
  if (error || size < 2 * piece_bytes_ || usable_cpus() < 2) {
    list(state_, host_);
    if (not_listed) std::rethrow_exception(not_listed);
    analysis_.files.push_back(read_source(state_, host_, state_.pov_argument, piece_bytes_));
    return {};
  }
  ReportHost list_host(host_.words());
  RunState list_state(list_host);
  list_state.pov_argument = state_.pov_argument;
  list_state.inc_argument = state_.inc_argument;
  // After the list, the thread reads on as skev does, the catalogue and the
  // include files: taken only when read whole, else read again here in
  // order, where a failure is met again and said as it should be.
  ReadAhead ahead;
  const auto list_and_read_on = [&] {
    list(list_state, list_host);
    if (not_listed) return;
    try {
      build_catalogue(list_state);
      DeclarationCatalogue catalogue = std::move(list_state.catalogue);
      std::vector<SourceFile> includes;
      for (int slot = 0; slot < list_state.includes.count; ++slot) {
        includes.push_back(
            read_source(list_state, list_host, list_state.includes.names[slot], piece_bytes_));
        includes.back().find_quiet_runs();
      }
      ahead.catalogue = std::move(catalogue);
      ahead.includes = std::move(includes);
    } catch (...) {
      ahead = {};
    }
  };
  std::optional<Beside> lister;
  std::exception_ptr not_read;
  try {
    analysis_.files.push_back(read_source(state_, host_, state_.pov_argument, piece_bytes_,
                                          [&] { lister.emplace(list_and_read_on); }));
  } catch (...) {
    not_read = std::current_exception();
  }
  // Had it not started, the list is made here, first, as in order.
  const bool listed = lister && lister->started();
  if (lister) lister->join();
  if (!listed) list(state_, host_);
  if (not_listed) std::rethrow_exception(not_listed);
  if (listed) state_.includes = list_state.includes;
  if (not_read) std::rethrow_exception(not_read);
  return listed ? std::move(ahead) : ReadAhead{};
}

void PassReplay::read_files() {
  // Room for every file up front: the scene is read on another thread while
  // the include files are added.
  analysis_.files.reserve(1 + IncludeList::kSlots);
  state_.location = {kStepIncludeList, 0};
  ReadAhead ahead = read_scene_and_list();
  const SourceFile& scene = analysis_.files[kSceneFile];

  state_.location = {kStepCatalogue, 0};
  if (ahead.catalogue) {
    state_.catalogue = std::move(*ahead.catalogue);
  } else {
    run_pass(state_, host_, &scene, [&] { build_catalogue(state_); });
  }

  // skev's first write empties skeved.inc and then cannot read it as an
  // include: it stops with error 55.
  const FileKey output = host_.key_of(host_.resolve_name(kOutputName));
  for (int slot = 0; slot < state_.includes.count; ++slot) {
    const Text& name = state_.includes.names[slot];
    if (same_file(host_.key_of(host_.resolve_name(name)), output))
      throw ReportError{kReportFileErrorStatus,
                        "the scene includes " + std::string(kOutputName) +
                            ", the file that skev writes, and skev empties it first; " +
                            skev_stops_with(kChannelInUse),
                        scene.shown, 0, 0};
  }

  // The include list again, line by line, with what the argument left out:
  // a big scene's on a thread of its own while the rest goes on, taken, or
  // its failure raised, where a run in order comes to it.
  const auto find_directives = [this, &scene] {
    try {
      analysis_.directives =
          scene_directives(scene, 1, scene.line_count(), state_.inc_argument, listed_);
    } catch (...) {
      unread_ = std::current_exception();
    }
  };
  if (scene.bytes().size() >= 2 * piece_bytes_ && usable_cpus() >= 2)
    finder_.emplace(find_directives);
  if (!finder_ || !finder_->started()) {
    finder_.reset();
    find_directives();
  }

  try {
    if (ahead.includes) {
      for (SourceFile& file : *ahead.includes)
        analysis_.files.push_back(std::move(file));
    } else {
      for (int slot = 0; slot < state_.includes.count; ++slot) {
        analysis_.files.push_back(
            read_source(state_, host_, state_.includes.names[slot], piece_bytes_));
        // The scene's code is read its own way; an include's by every check.
        analysis_.files.back().find_quiet_runs();
      }
    }
  } catch (...) {
    finish_directives();
    throw;
  }
}

void PassReplay::build_blocks() {
  const std::size_t file_count = analysis_.files.size();
  index_.kept.resize(file_count);
  // The scene has no blocks and nothing of it is kept: its lines, the most
  // of all in a generated scene, need no index.
  for (std::size_t f = 1; f < file_count; ++f)
    index_.kept[f].assign(static_cast<std::size_t>(analysis_.files[f].line_count()), 0);
  for (std::size_t f = 1; f < file_count; ++f) {
    for (const Block& block : blocks_of(static_cast<int>(f), analysis_.files[f]))
      analysis_.blocks.push_back(block);
  }
  index_.set_blocks(analysis_.blocks, file_count);
  // Every catalogue entry is the declaration line of one block, in order.
  const DeclarationCatalogue& catalogue = state_.catalogue;
  if (catalogue.count() != static_cast<int>(analysis_.blocks.size()))
    internal_error("catalogue and declaration blocks differ");
  for (std::size_t b = 0; b < analysis_.blocks.size(); ++b) {
    const Block& block = analysis_.blocks[b];
    const CatalogueEntry& entry = catalogue.entry(static_cast<int>(b));
    const TextView line = analysis_.files[block.file].line(block.first);
    if (entry.name != declared_name_view(line, find_from(1, line, "#declare")))
      internal_error("catalogue and declaration blocks differ");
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

// Marks with lines `first` to `last` of files[f] as mark_recording would one
// by one, taking runs of them in one scan of skev's bulk marking; `by` is
// the block that holds them, or -1 for the scene.
void PassReplay::mark_run(int f, int first, int last, int by) {
  // Lines a scan: when one marks a name, its first use is looked for among
  // them by the plain rule, so a scan must not be long.
  constexpr int kScanLines = 128;
  const SourceFile& file = analysis_.files[static_cast<std::size_t>(f)];
  const DeclarationCatalogue& catalogue = state_.catalogue;
  const TextView bytes = file.bytes();
  for (int number = first; number <= last;) {
    if (catalogue.unreferenced_count() == 0) return;
    const int end = std::min(last, number + kScanLines - 1);
    const std::size_t from = file.offset(number);
    const std::size_t to = end < file.line_count() ? file.offset(end + 1) : bytes.size();
    const int before = catalogue.unreferenced_count();
    std::uint64_t taken = 0;
    state_.marker.mark_plain_lines(bytes.substr(from, to - from), taken);
    const int next = number + static_cast<int>(taken);
    if (catalogue.unreferenced_count() != before) record_first_uses(f, number, next - 1, by);
    // A line the scan does not take (an LF before its CR, many candidates)
    // is marked by itself.
    if (next <= end) mark_recording(file.line(next), {f, next}, by);
    number = next <= end ? next + 1 : next;
  }
}

// For the names newly marked by lines `first` to `last` of files[f]: the
// first of those lines that uses each, by the plain rule.
void PassReplay::record_first_uses(int f, int first, int last, int by) {
  const SourceFile& file = analysis_.files[static_cast<std::size_t>(f)];
  const DeclarationCatalogue& catalogue = state_.catalogue;
  for (int id = 0; id < catalogue.name_count(); ++id) {
    if (!catalogue.is_referenced(id) || recorded_[id]) continue;
    int number = first;
    while (number <= last && !line_uses_name(file.line(number), catalogue.name(id)))
      ++number;
    if (number > last) internal_error("bulk marking and the plain rule differ");
    recorded_[id] = 1;
    first_use_[id] = {f, number};
    used_by_[id] = by;
  }
}

void PassReplay::write_in_memory() {
  // skev's own block rule, with the kept lines collected instead of written.
  analysis_.output.clear();
  for (std::size_t f = 1; f < analysis_.files.size(); ++f) {
    const auto kept = [&](int line) { analysis_.output.push_back({static_cast<int>(f), line}); };
    MemorySource source(analysis_.files[f], [&](int first, int last) {
      for (int line = first; line <= last; ++line)
        kept(line);
    });
    for_each_kept_line(state_.catalogue, source, [&](TextView) { kept(source.last_line()); });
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
  if (every_reading_) {
    for (int number = 1; number <= scene.line_count(); ++number)
      mark_recording(scene.line(number), {kSceneFile, number}, -1);
  } else {
    mark_run(kSceneFile, 1, scene.line_count(), -1);
  }

  // The closure loop, with the output held in memory instead of skeved.inc:
  // write, then read back and mark until two readings count alike.
  // The output is at most every include line: room for that up front, so
  // that a million kept lines are not copied each time the list would
  // double (room never used costs no memory).
  std::size_t include_lines = 0;
  for (std::size_t f = 1; f < analysis_.files.size(); ++f)
    include_lines += static_cast<std::size_t>(analysis_.files[f].line_count());
  analysis_.output.reserve(include_lines);
  prefer_large_pages(analysis_.output.data(), analysis_.output.capacity() * sizeof(Place));
  int unreferenced_at_write = state_.catalogue.unreferenced_count();
  write_in_memory();
  bool unread = true;  // the output may hold lines not read yet
  // Flags are only ever set, so a line marks nothing new when it is read
  // again: each reading marks with the lines the one before did not hold.
  // The output only grows, so the lines read once are those it holds in
  // the end: their kept flags note them as they are read, with no table
  // of their own (a mesh's block is a million lines).
  std::vector<std::vector<char>>& marked = index_.kept;
  std::int64_t previous = -1;
  for (;;) {
    const std::int64_t current = static_cast<std::int64_t>(analysis_.output.size());
    for (std::size_t i = 0; unread && i < analysis_.output.size();) {
      const Place& place = analysis_.output[i];
      std::vector<char>& done = marked[place.file];
      if (every_reading_) {
        mark_recording(line_at(place), place, block_of(place));
        ++i;
        continue;
      }
      if (done[place.line - 1]) {
        ++i;
        continue;
      }
      // The run of the block's lines that follow it unread.
      std::size_t j = i;
      done[place.line - 1] = 1;
      const int block = block_of(place);
      const int block_end = block >= 0 ? analysis_.blocks[block].last : place.line;
      while (j + 1 < analysis_.output.size() && analysis_.output[j + 1].file == place.file &&
             analysis_.output[j + 1].line == analysis_.output[j].line + 1 &&
             analysis_.output[j + 1].line <= block_end && !done[analysis_.output[j + 1].line - 1]) {
        ++j;
        done[analysis_.output[j].line - 1] = 1;
      }
      mark_run(place.file, place.line, analysis_.output[j].line, block);
      i = j + 1;
    }
    if (current == previous) break;
    previous = current;
    // Flags set since the last write are what can change what it holds:
    // with none, skev writes the same lines again, and the report only
    // counts the write (a mesh's block is a million lines to collect).
    if (!every_reading_ && state_.catalogue.unreferenced_count() == unreferenced_at_write) {
      ++analysis_.writes;
      unread = false;
      continue;
    }
    unreferenced_at_write = state_.catalogue.unreferenced_count();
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

void LineIndex::set_blocks(const std::vector<Block>& blocks, std::size_t files) {
  blocks_ = blocks;
  first_block_.assign(files + 1, 0);
  for (const Block& block : blocks)
    ++first_block_[static_cast<std::size_t>(block.file) + 1];
  for (std::size_t f = 1; f <= files; ++f)
    first_block_[f] += first_block_[f - 1];
}

int LineIndex::block_of(int file, int line) const {
  const auto begin = blocks_.begin() + first_block_[static_cast<std::size_t>(file)];
  const auto end = blocks_.begin() + first_block_[static_cast<std::size_t>(file) + 1];
  // The last block that starts at or above the line.
  const auto after = std::upper_bound(begin, end, line,
                                      [](int at, const Block& block) { return at < block.first; });
  if (after == begin || line > (after - 1)->last) return -1;
  return static_cast<int>(after - 1 - blocks_.begin());
}

std::string refusal_text(int error_number) {
  if (const char* wording = reading_refusal_wording(error_number)) return wording;
  return "error " + std::to_string(error_number);
}

Replay replay_passes(RunState& state, ReportHost& host, bool every_reading, std::size_t piece_bytes,
                     const BesideMarking& beside) {
  return PassReplay(state, host, every_reading, piece_bytes, beside).run();
}

}  // namespace skev::report
