#include "report/source_file.h"

#include "host/native_host.h"
#include "text/byte_scan.h"

namespace skev::report {

void SourceFile::add_line(TextView line) {
  starts_.push_back(bytes_.size());
  bytes_ += line;
  bytes_ += "\r\n";
  traits_.push_back(line_traits(line));
}

std::size_t SourceFile::add_plain_lines(TextView bytes, std::uint64_t& lines) {
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  const std::size_t first = bytes_.size();
  // A line ends at its CR LF; it reads as its bytes when the first special
  // byte after its start is that CR, it is short enough, and no LF stands
  // just before the CR.
  const auto plain_end = [&](const char* start, const char* cr) {
    return cr + 1 < end && cr[0] == '\r' && cr[1] == '\n' && cr - start < kMaxTextLength &&
           (cr == start || cr[-1] != '\n');
  };
  const char* at = begin;  // the start of the line in hand
  while (at < end) {
    const char* const cr = find_special_byte(at, end);
    if (!plain_end(at, cr)) break;
    starts_.push_back(first + static_cast<std::size_t>(at - begin));
    traits_.push_back(line_traits(TextView(at, static_cast<std::size_t>(cr - at))));
    ++lines;
    at = cr + 2;
  }
  bytes_.append(begin, static_cast<std::size_t>(at - begin));
  return static_cast<std::size_t>(at - begin);
}

std::string shown_path(const std::string& absolute) {
  return path_from_current_directory(absolute);
}

}  // namespace skev::report
