#include <unistd.h>

#include <cstdlib>

#include "host/name_resolution.h"
#include "host/native_host.h"

namespace skev {

ResolvedName resolve_name_in(TextView name, const std::string& directory) {
  return resolve_file_name(name, directory);
}

// Resolution has matched every component that exists to its entry already.
std::string as_on_disk(const std::string& path) {
  return path;
}

void standard_output_as_bytes() {}

std::string current_directory() {
  char* here = ::getcwd(nullptr, 0);
  if (here == nullptr) return ".";
  std::string directory(here);
  std::free(here);
  return directory;
}

std::string path_from_current_directory(const std::string& absolute) {
  std::string directory = current_directory();
  if (directory != "/") directory += '/';
  if (absolute.size() > directory.size() && absolute.compare(0, directory.size(), directory) == 0)
    return absolute.substr(directory.size());
  return absolute;
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace skev
