#include "host/name_resolution.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>

#include <optional>

#include "failure/run_failure.h"

namespace skev {
namespace {

constexpr std::size_t kMaxComponent = NAME_MAX;
constexpr std::size_t kMaxPath = PATH_MAX - 1;

bool is_separator(char byte) {
  return byte == '/' || byte == '\\';
}

bool is_ascii_letter(char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}

char fold(char byte) {
  return (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte + 32) : byte;
}

bool entry_exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// The entry of `directory` that `component` names: itself when it exists as
// spelt, else the smallest case-insensitive match, else nothing.
std::optional<std::string> match_entry(const std::string& directory, const std::string& component) {
  const std::string exact = directory == "/" ? "/" + component : directory + "/" + component;
  if (entry_exists(exact)) return component;
  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = ::readdir(listing)) {
    const TextView candidate(entry->d_name);
    if (!equal_ignoring_case(candidate, component)) continue;
    if (!best || candidate < TextView(*best)) best = std::string(candidate);
  }
  ::closedir(listing);
  return best;
}

}  // namespace

bool equal_ignoring_case(TextView a, TextView b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

ResolvedName resolve_file_name(TextView name, const std::string& current_directory) {
  if (name.empty()) raise_failure(kBadChannel);
  if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') {
    raise_failure(kDriveNotFound);
  }
  ResolvedName resolved;
  std::string directory = is_separator(name.front()) ? "/" : current_directory;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t stop = start;
    while (stop < name.size() && !is_separator(name[stop]))
      ++stop;
    const std::string component(name.substr(start, stop - start));
    const bool last = stop >= name.size();
    start = stop + 1;
    if (component.empty()) {
      // Doubled or leading separators add nothing; a trailing one asks for a directory.
      if (last && !name.empty() && is_separator(name.back())) directory += "/";
      if (last) break;
      continue;
    }
    if (component.size() > kMaxComponent) raise_failure(kBadFileName);
    std::string spelt = component;
    if (!resolved.missing_directory) {
      if (auto entry = match_entry(directory, component)) {
        spelt = *entry;
      } else if (!last) {
        resolved.missing_directory = true;
      }
    }
    if (directory != "/") directory += "/";
    directory += spelt;
    if (directory.size() > kMaxPath) raise_failure(kBadFileName);
    if (last) break;
  }
  resolved.path = directory;
  return resolved;
}

}  // namespace skev
