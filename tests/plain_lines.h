// The plain model of reading a text file's lines, written from the rules
// alone, byte by byte: the channel tests and the fuzz targets hold the
// channels against it. It needs nothing but the standard library.
#ifndef SKEV_TESTS_PLAIN_LINES_H_
#define SKEV_TESTS_PLAIN_LINES_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace skev::testing {

// A line that reaches this length cannot be held.
inline constexpr std::size_t kLineLimit = 32767;

struct PlainLines {
  std::vector<std::string> lines;
  bool too_long = false;  // the line after the last one listed reaches kLineLimit
};

// The file's lines: the data end at the first byte 26; CR ends a line unless
// the byte taken just before it was an LF appended to this line (a dropped
// byte 0 counts as taken); an LF right after the ending CR belongs to the
// line end; byte 0 is dropped.
inline PlainLines plain_lines(std::string_view file) {
  const std::string_view data = file.substr(0, file.find('\x1a'));
  PlainLines result;
  std::size_t at = 0;
  while (at < data.size()) {
    std::string line;
    bool after_lf = false;
    while (at < data.size()) {
      const char byte = data[at++];
      if (byte == '\0') {
        after_lf = false;
      } else if (byte == '\r' && !after_lf) {
        if (at < data.size() && data[at] == '\n') ++at;
        break;
      } else {
        line += byte;
        after_lf = byte == '\n';
      }
    }
    if (line.size() >= kLineLimit) {
      result.too_long = true;
      break;
    }
    result.lines.push_back(std::move(line));
  }
  return result;
}

}  // namespace skev::testing

#endif  // SKEV_TESTS_PLAIN_LINES_H_
