#include "report/source_file.h"

#include "host/native_host.h"

namespace skev::report {

void SourceFile::add_line(TextView line) {
  starts_.push_back(bytes_.size());
  bytes_ += line;
  inert_.push_back(static_cast<std::uint8_t>((inert_line(line, false) ? kInCode : 0) |
                                             (inert_line(line, true) ? kInComment : 0)));
}

std::string shown_path(const std::string& absolute) {
  return path_from_current_directory(absolute);
}

TextView SourceFile::line(int number) const {
  const std::size_t index = static_cast<std::size_t>(number - 1);
  const std::uint64_t begin = starts_[index];
  const std::uint64_t end = index + 1 < starts_.size() ? starts_[index + 1] : bytes_.size();
  return TextView(bytes_).substr(begin, end - begin);
}

}  // namespace skev::report
