// A file as the report holds it: its lines as skev reads them, kept once as
// one run of bytes, each line followed by CR LF as in the file, with where
// each line starts, so that a file costs little more than its size and
// passes that take many lines at once (skev's marking) can read it in place. Lines are numbered
// from 1, as editors and the renderer's messages number them; index 0 is line 1.
#ifndef SKEV_REPORT_SOURCE_FILE_H_
#define SKEV_REPORT_SOURCE_FILE_H_

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/pov_code.h"
#include "text/text.h"

namespace skev::report {

// Where each line of a file begins, in four bytes a line: its low 32 bits,
// with the lines at which the start passes into the next 4 GiB noted apart.
// A line is shorter than 32,767 bytes, as skev's channel reads it, so each
// such passing adds exactly one to the high bits; a file under 4 GiB has
// none, and a start is then one read.
class LineStarts {
 public:
  void reserve(std::size_t lines);
  void push_back(std::uint64_t start) {
    if ((start >> 32) != wraps_.size()) wraps_.push_back(offsets_.size());
    offsets_.push_back(static_cast<std::uint32_t>(start));
  }
  std::uint64_t operator[](std::size_t index) const {
    if (wraps_.empty()) return offsets_[index];
    const auto high = std::upper_bound(wraps_.begin(), wraps_.end(), index) - wraps_.begin();
    return (static_cast<std::uint64_t>(high) << 32) | offsets_[index];
  }
  std::size_t size() const { return offsets_.size(); }
  // Room for `count` more starts, all below 4 GiB, to be written in place.
  void resize(std::size_t count) { offsets_.resize(count); }  // to fewer, below 4 GiB
  std::uint32_t* extend(std::size_t count) {
    offsets_.resize(offsets_.size() + count);
    return offsets_.data() + offsets_.size() - count;
  }

 private:
  std::vector<std::uint32_t> offsets_;  // the starts' low 32 bits
  std::vector<std::size_t> wraps_;      // the first line past each 4 GiB, in order
};

// Lines of a file found and counted, with no tables yet, and the places
// where they may be cut into pieces.
struct CountedLines {
  struct Mark {
    std::size_t offset;  // of a line's start
    std::uint64_t line;  // its index
  };
  std::uint64_t lines;      // counted after the first mark
  std::size_t spacing;      // bytes between marks
  std::vector<Mark> marks;  // in order, the first where the counting began
};

class SourceFile {
 public:
  Text name;          // the scene argument, or the name as the include list holds it
  std::string path;   // the path that was opened, absolute, in the file system's spelling
  std::string shown;  // the path as the user would type it: relative below the current directory

  void reserve(std::size_t bytes);
  void add_line(TextView line);  // shorter than kMaxTextLength, as the channel reads lines
  // Takes from the start of `bytes` the lines that skev's channel reads
  // exactly as their bytes: each ended by CR LF, with no byte 0 or 26, no LF
  // just before the CR, and shorter than the longest line. Returns the bytes
  // taken and adds the lines' count to `lines`.
  std::size_t add_plain_lines(TextView bytes, std::uint64_t& lines);
  // From here on, add_plain_lines only finds and counts the lines, noting a
  // place to cut them every `piece_bytes` bytes; their starts and traits are
  // made by finish_line_tables, in pieces side by side. Until then the file
  // does not hold them. A line added by add_line first makes the tables of
  // those counted before it, on this thread.
  void defer_line_tables(std::size_t piece_bytes);
  // Makes the deferred tables in at most `pieces` pieces (0:
  // pieces_for_cpus), the same tables whatever the count. False
  // when a piece read otherwise than the count (which no file should make)
  // and the tables were made again in one go.
  bool finish_line_tables(unsigned pieces = 0);

  int line_count() const { return static_cast<int>(starts_.size()); }
  TextView line(int number) const {  // 1-based
    const auto index = static_cast<std::size_t>(number - 1);
    const std::uint64_t begin = starts_[index];
    const std::uint64_t end = index + 1 < starts_.size() ? starts_[index + 1] : bytes_.size();
    return TextView(bytes_).substr(begin, end - begin - 2);
  }
  // The bytes of the lines, without their ends.
  std::int64_t size() const {
    return static_cast<std::int64_t>(bytes_.size() - 2 * starts_.size());
  }
  // Every line followed by CR LF; line `number` starts at offset(number).
  TextView bytes() const { return bytes_; }
  std::size_t offset(int number) const { return starts_[static_cast<std::size_t>(number - 1)]; }
  // Where the bytes after line `number` and its CR LF start.
  std::size_t end_offset(int number) const {
    return number < line_count() ? offset(number + 1) : bytes_.size();
  }
  // inert_line of a line, worked out once when the line was added.
  bool inert(int number, bool in_comment) const {
    return (traits(number) & (in_comment ? kSlash : kTelling)) == 0;
  }
  // Outside a comment, the line is its own code: it holds no '/' or quote.
  bool own_code(int number) const { return (traits(number) & (kSlash | kQuote)) == 0; }
  bool holds_slash(int number) const { return (traits(number) & kSlash) != 0; }
  bool holds_hash(int number) const { return (traits(number) & kHash) != 0; }
  bool holds_line_feed(int number) const { return (traits(number) & kLineFeed) != 0; }
  bool holds_capital(int number) const { return (traits(number) & kCapital) != 0; }
  // The first line from `number` on with one of `traits` (line_traits
  // bits), or line_count() + 1: a scene's few lines with a '#' or a '/' are
  // found without a step per line.
  int next_line_holding(int number, std::uint8_t traits) const;
  // The first lines of at most `count` pieces of lines, cut where equal
  // shares of the bytes end: the first is line 1, each after the one before.
  std::vector<int> piece_starts(std::size_t count) const;

  // Runs of lines that are inert whether a comment is open or not (see
  // inert_line), so that readers of the code pass over each in one step: a
  // mesh's vertex list is one such run. Worked out once the lines are all
  // added; until then there are none, and readers take every line.
  void find_quiet_runs();
  // Where a reader going down from line `number` stands among the runs.
  std::size_t quiet_cursor(int number) const;
  // The last line of the quiet run that holds line `number`, or 0; `cursor`
  // follows the reader down the file.
  int quiet_run_end(int number, std::size_t& cursor) const {
    while (cursor < quiet_.size() && quiet_[cursor].last < number)
      ++cursor;
    return cursor < quiet_.size() && quiet_[cursor].first <= number ? quiet_[cursor].last : 0;
  }

 private:
  bool table_counted_lines(unsigned pieces);
  std::uint8_t traits(int number) const { return traits_[static_cast<std::size_t>(number - 1)]; }
  std::string bytes_;                 // the lines, each followed by CR LF
  LineStarts starts_;                 // where each line begins in bytes_
  std::vector<std::uint8_t> traits_;  // per line, its line_traits
  struct Run {
    int first, last;
  };
  std::vector<Run> quiet_;                // in line order
  std::optional<CountedLines> deferred_;  // none: the tables are made as lines come
};

// An absolute path as the user would type it: relative to the current
// directory when it lies below it, else unchanged.
std::string shown_path(const std::string& absolute);

// Calls `visit(number, line, code, tokens)` for every line of `file` in
// order that is not inert (see inert_line), with the line's code read as the
// renderer reads it from the top of the file (a block comment runs on into
// the lines below).
template <typename Visit>
void for_each_code_line(const SourceFile& file, Visit&& visit) {
  CodeReader reader;
  Text code;
  std::vector<Token> tokens;
  std::size_t quiet = 0;
  for (int number = 1; number <= file.line_count(); ++number) {
    if (const int end = file.quiet_run_end(number, quiet); end != 0) {
      number = end;
      continue;
    }
    const TextView line = file.line(number);
    if (file.inert(number, reader.in_comment())) continue;
    if (!reader.in_comment() && file.own_code(number)) {
      tokens_into(line, tokens);
      visit(number, line, line, static_cast<const std::vector<Token>&>(tokens));
      continue;
    }
    reader.code_into(line, code);
    tokens_into(code, tokens);
    visit(number, line, TextView(code), static_cast<const std::vector<Token>&>(tokens));
  }
}

}  // namespace skev::report

#endif  // SKEV_REPORT_SOURCE_FILE_H_
