/*
 * Resolves an include name by probing the host, spelling by spelling, so an earlier spelling in
 * the last library directory beats a later one in the current directory.
 */
#include "bundle/include_search.h"

namespace skev::bundle {

namespace {

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool is_absolute(const std::string& name) {
  // A drive prefix counts on every platform, even without a slash: `C:a.inc` is absolute.
  return (!name.empty() && (name[0] == '/' || name[0] == '\\')) ||
         (name.size() >= 2 && name[1] == ':');
}

}  // namespace

std::vector<std::string> include_spellings(const std::string& name) {
  if (ends_with(name, ".inc") || ends_with(name, ".INC"))
    return {name, name + ".inc", name + ".INC"};
  return {name + ".inc", name + ".INC", name};
}

std::string join_path(const std::string& directory, const std::string& name) {
  if (directory.empty() || is_absolute(name)) return name;
  const char last = directory.back();
  return last == '/' || last == '\\' ? directory + name : directory + "/" + name;
}

std::string find_include(Host& host, const std::string& name,
                         const std::vector<std::string>& library) {
  // An empty name would otherwise be tried as `.inc`, and its bare spelling could match a library
  // directory itself.
  if (name.empty()) return "";
  for (const auto& spelling : include_spellings(name)) {
    if (host.probe(spelling) != EntryKind::kMissing) return spelling;
    for (const auto& directory : library) {
      // An absolute spelling comes back unchanged, so each library just probes the same path
      // again.
      const auto path = join_path(directory, spelling);
      if (host.probe(path) != EntryKind::kMissing) return path;
    }
  }
  return "";
}

}  // namespace skev::bundle
