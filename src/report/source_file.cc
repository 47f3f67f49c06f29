#include "report/source_file.h"

#include <algorithm>

#include "host/native_host.h"

namespace skev::report {

void SourceFile::add_line(TextView line) {
  starts_.push_back(bytes_.size());
  bytes_ += line;
  traits_.push_back(line_traits(line));
}

int SourceFile::line_holding(std::size_t offset) const {
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
  return static_cast<int>(after - starts_.begin());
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
