#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "host/native_host.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace skev {
namespace {

bool is_separator(char byte) {
  return byte == '\\' || byte == '/';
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
  // The system spells out the part that exists; the rest stays as given.
  std::string head = path, tail;
  for (;;) {
    char spelt[MAX_PATH];
    const DWORD length = ::GetLongPathNameA(head.c_str(), spelt, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
      std::string whole(spelt, length);
      // A root keeps its separator, and the rest begins with one.
      if (!tail.empty() && !whole.empty() && is_separator(whole.back())) tail.erase(0, 1);
      return whole + tail;
    }
    const std::size_t slash = head.find_last_of("\\/");
    if (slash == std::string::npos || slash + 1 == head.size()) return path;
    tail = head.substr(slash) + tail;
    head.resize(slash == 0 || (slash == 2 && has_drive(head)) ? slash + 1 : slash);
  }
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

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return has_drive(path) ? path.substr(0, 2) : ".";
  // The root keeps its separator: "C:\" and "\" are directories, "C:" is not.
  if (slash == 0 || (slash == 2 && has_drive(path))) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

}  // namespace skev
