#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "host/native_host.h"
#include "host/windows_api.h"

namespace skev {
namespace {

bool is_separator(char byte) {
  return byte == '\\' || byte == '/';
}

char fold(char byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + 32) : byte;
}

bool has_drive(TextView name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
}

}  // namespace

ResolvedName resolve_name_in(TextView name, const std::string& directory) {
  // "C:x", "\x" and "C:\x" do not stand in `directory`: the system finds them
  // from a drive's own current directory or root, as it does for skev.
  if (has_drive(name) || (!name.empty() && is_separator(name[0])))
    return resolve_windows_name(name);
  std::string joined = directory;
  if (!joined.empty() && !is_separator(joined.back())) joined += '\\';
  joined += name;
  return resolve_windows_name(joined);
}

std::string as_on_disk(const std::string& path) {
  // The root as it is: "C:\", or "\\server\share\" with its two names.
  std::size_t at = 0;
  if (has_drive(path)) {
    at = path.size() > 2 && is_separator(path[2]) ? 3 : 2;
  } else if (path.size() > 1 && is_separator(path[0]) && is_separator(path[1])) {
    at = 2;
    for (int names = 0; names < 2 && at < path.size(); ++names) {
      while (at < path.size() && !is_separator(path[at]))
        ++at;
      if (at < path.size()) ++at;
    }
  }
  std::string spelt = path.substr(0, at);
  // Each name as its directory entry spells it, while the entries exist; the
  // search finds a name in any letter case. GetLongPathName would not do: it
  // keeps a long name as given.
  while (at < path.size()) {
    std::size_t end = at;
    while (end < path.size() && !is_separator(path[end]))
      ++end;
    const std::string name = path.substr(at, end - at);
    WIN32_FIND_DATAA entry;
    const HANDLE search = name == "." || name == ".." || name.empty()
                              ? INVALID_HANDLE_VALUE
                              : ::FindFirstFileA((spelt + name).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return spelt + path.substr(at);
    ::FindClose(search);
    spelt += entry.cFileName;
    if (end < path.size()) spelt += path[end];
    at = end + 1;
  }
  return spelt;
}

void standard_output_as_bytes() {
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
}

std::string current_directory() {
  char here[MAX_PATH];
  const DWORD length = ::GetCurrentDirectoryA(MAX_PATH, here);
  if (length == 0 || length >= MAX_PATH) return ".";
  return std::string(here, length);
}

std::string path_from_current_directory(const std::string& absolute) {
  std::string directory = current_directory();
  if (!directory.empty() && !is_separator(directory.back())) directory += '\\';
  if (absolute.size() <= directory.size()) return absolute;
  // One file in any letter case, and under either separator.
  for (std::size_t i = 0; i < directory.size(); ++i) {
    const char a = absolute[i], d = directory[i];
    if (is_separator(a) && is_separator(d)) continue;
    if (fold(a) != fold(d)) return absolute;
  }
  return absolute.substr(directory.size());
}

// Large pages on Windows need a privilege that users seldom hold.
void prefer_large_pages(void*, std::size_t) {}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return has_drive(path) ? path.substr(0, 2) : ".";
  // The root keeps its separator: "C:\" and "\" are directories, "C:" is not.
  if (slash == 0 || (slash == 2 && has_drive(path))) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

}  // namespace skev
