// A file as the report holds it: its lines as skev reads them, kept once as
// one run of bytes with where each line starts, so that a file costs little
// more than its size. Lines are numbered from 1, as editors and the
// renderer's messages number them; index 0 is line 1.
#ifndef SKEV_REPORT_SOURCE_FILE_H_
#define SKEV_REPORT_SOURCE_FILE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "report/pov_code.h"
#include "text/text.h"

namespace skev::report {

class SourceFile {
 public:
  Text name;          // the scene argument, or the name as the include list holds it
  std::string path;   // the path that was opened, absolute, in the file system's spelling
  std::string shown;  // the path as the user would type it: relative below the current directory

  void reserve(std::size_t bytes) { bytes_.reserve(bytes); }
  void add_line(TextView line);

  int line_count() const { return static_cast<int>(starts_.size()); }
  TextView line(int number) const;  // 1-based
  std::int64_t size() const { return static_cast<std::int64_t>(bytes_.size()); }
  // inert_line of a line, worked out once when the line was added.
  bool inert(int number, bool in_comment) const {
    return (inert_[static_cast<std::size_t>(number - 1)] & (in_comment ? kInComment : kInCode)) !=
           0;
  }

 private:
  static constexpr std::uint8_t kInCode = 1, kInComment = 2;
  std::string bytes_;                  // the lines, without their ends
  std::vector<std::uint64_t> starts_;  // where each line begins in bytes_
  std::vector<std::uint8_t> inert_;    // per line: kInCode, kInComment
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
  for (int number = 1; number <= file.line_count(); ++number) {
    const TextView line = file.line(number);
    if (file.inert(number, reader.in_comment())) continue;
    reader.code_into(line, code);
    tokens_into(code, tokens);
    visit(number, line, TextView(code), static_cast<const std::vector<Token>&>(tokens));
  }
}

}  // namespace skev::report

#endif  // SKEV_REPORT_SOURCE_FILE_H_
