#include "report/source_file.h"

#include <unistd.h>

#include <cstdlib>

namespace skev::report {

void SourceFile::add_line(TextView line) {
  starts_.push_back(bytes_.size());
  bytes_ += line;
}

std::string shown_path(const std::string& absolute) {
  char* here = ::getcwd(nullptr, 0);
  if (here == nullptr) return absolute;
  std::string directory(here);
  std::free(here);
  if (directory != "/") directory += '/';
  if (absolute.size() > directory.size() && absolute.compare(0, directory.size(), directory) == 0)
    return absolute.substr(directory.size());
  return absolute;
}

TextView SourceFile::line(int number) const {
  const std::size_t index = static_cast<std::size_t>(number - 1);
  const std::uint64_t begin = starts_[index];
  const std::uint64_t end = index + 1 < starts_.size() ? starts_[index + 1] : bytes_.size();
  return TextView(bytes_).substr(begin, end - begin);
}

}  // namespace skev::report
