#include "host/name_resolution.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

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

std::string folded(TextView name) {
  std::string key(name);
  for (char& byte : key)
    byte = fold(byte);
  return key;
}

// Calls `take` with the name of every entry of `directory`; false when the
// directory cannot be listed, or its listing breaks off.
template <typename Take>
bool list_directory(const std::string& directory, Take&& take) {
  bool listed = false;
#if defined(__linux__)
  // Listed with the system's own call rather than opendir(), which asks for
  // the directory's status first: one call fewer for every name that is not
  // spelt as on disk.
  const int listing = ::open(directory.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_DIRECTORY);
  if (listing >= 0) {
    // On the stack: names may be matched on more than one thread.
    alignas(8) char entries[32768];
    for (;;) {
      const long got = ::syscall(SYS_getdents64, listing, entries, sizeof entries);
      if (got <= 0) {
        listed = got == 0;
        break;
      }
      for (long at = 0; at < got;) {
        // A struct linux_dirent64: inode, offset, record length, type, name.
        unsigned short length;
        std::memcpy(&length, entries + at + 16, sizeof length);
        take(TextView(entries + at + 19));
        at += length;
      }
    }
    ::close(listing);
  }
#else
  if (DIR* listing = ::opendir(directory.c_str())) {
    errno = 0;
    while (const dirent* entry = ::readdir(listing))
      take(TextView(entry->d_name));
    listed = errno == 0;
    ::closedir(listing);
  }
#endif
  return listed;
}

// The entry of `directory` that `component` names: itself when it exists as
// spelt, else the smallest case-insensitive match, else nothing.
//
// A spelling with a lower-case letter was not upper-cased (skeved.inc's is
// fixed) and is asked of lstat first. Any other is listed first: names come
// upper-cased and files seldom are, so that lstat would mostly fail and
// cost a path walk for nothing. With no lower-case letter, the spelling is
// the smallest of its case variants, so an exact entry is the listing's
// match too; and the listing holds that entry whenever an lstat would find
// it, but where a listing fails (a directory that can be searched but not
// read) or breaks off, or shows no match at all (/proc's threads, names a
// file system makes up): lstat is asked then. Only a file system that
// ignores letter case itself answers an lstat of a spelling it does not
// list: it then names the same file as the listing's match, in the entry's
// own spelling.
std::optional<std::string> match_entry(const std::string& directory, const std::string& component,
                                       DirectoryListings* listings) {
  const auto spelt_exists = [&] {
    const std::string exact = directory == "/" ? "/" + component : directory + "/" + component;
    return entry_exists(exact);
  };
  const bool asked_first =
      std::any_of(component.begin(), component.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  if (asked_first && spelt_exists()) return component;
  std::optional<std::string> best;
  bool listed;
  if (listings != nullptr) {
    std::string match;
    listed = listings->smallest_match(directory, component, match);
    if (!match.empty()) best = std::move(match);
  } else {
    listed = list_directory(directory, [&](TextView candidate) {
      if (!equal_ignoring_case(candidate, component)) return;
      if (!best || candidate < TextView(*best)) best = std::string(candidate);
    });
  }
  if (!asked_first && (!listed || !best) && spelt_exists()) return component;
  return best;
}

}  // namespace

bool DirectoryListings::smallest_match(const std::string& directory, TextView component,
                                       std::string& match) {
  auto kept = listed_.find(directory);
  if (kept == listed_.end()) {
    // A huge directory is not kept: its table would outweigh the rest of
    // the run's memory, and the answer is found on the way all the same.
    constexpr std::size_t kMaxKeptEntries = 4096;
    Listing listing;
    bool keep = true;
    match.clear();
    const bool listed = list_directory(directory, [&](TextView entry) {
      if (equal_ignoring_case(entry, component) && (match.empty() || entry < TextView(match)))
        match = std::string(entry);
      if (!keep) return;
      if (listing.size() >= kMaxKeptEntries) {
        keep = false;
        listing = Listing();
        return;
      }
      std::string& smallest = listing[folded(entry)];
      if (smallest.empty() || entry < TextView(smallest)) smallest = std::string(entry);
    });
    if (!listed) return false;
    if (keep) listed_.emplace(directory, std::move(listing));
    return true;
  }
  const auto entry = kept->second.find(folded(component));
  match = entry == kept->second.end() ? std::string() : entry->second;
  return true;
}

bool equal_ignoring_case(TextView a, TextView b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

ResolvedName resolve_file_name(TextView name, const std::string& current_directory,
                               DirectoryListings* listings) {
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
      if (auto entry = match_entry(directory, component, listings)) {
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
