#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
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

void prefer_large_pages(void* data, std::size_t size) {
#if defined(MADV_HUGEPAGE)
  // Only whole large pages inside the buffer can be backed so.
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t last = (begin + size) & ~(kLargePage - 1);
  // A hint: the buffer works the same when the system declines it.
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace skev
