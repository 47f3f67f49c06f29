// Names on a case-sensitive POSIX file system. The system spells names in
// upper case (they come from the command line and the scene's directives), so
// each component is matched to its directory's entries ignoring ASCII letter
// case: a byte-exact entry first, else the first case-insensitive match in
// byte order. Both '/' and '\' separate components; there are no drives.
#ifndef SKEV_HOST_NAME_RESOLUTION_H_
#define SKEV_HOST_NAME_RESOLUTION_H_

#include <string>
#include <unordered_map>

#include "host/host.h"
#include "text/text.h"

namespace skev {

// What one run has listed of its directories. A run names the same few
// directories again and again (every pass opens every include), and a
// listing costs far more than the open it serves. The run's own writes are
// the only changes to them it can know of, and it forgets a directory before
// each; after an open that found no file, it forgets them all. A listing
// that failed or broke off is not kept.
class DirectoryListings {
 public:
  // The smallest entry of `directory` equal to `component` ignoring case,
  // or "" when there is none; false when the directory cannot be listed
  // whole (`match` is then the smallest among the entries listed).
  bool smallest_match(const std::string& directory, TextView component, std::string& match);
  // The run is about to add an entry to `directory`, or may.
  void forget(const std::string& directory) { listed_.erase(directory); }
  // An open failed: what was kept may be older than the directories.
  void forget_all() { listed_.clear(); }

 private:
  // Each entry's name folded to lower case, with the smallest spelling that folds to it.
  using Listing = std::unordered_map<std::string, std::string>;
  std::unordered_map<std::string, Listing> listed_;
};

// Resolves `name` against `current_directory` (absolute). Raises 68 for a
// leading drive letter and 64 for a component or path the system cannot take.
// A component with no matching entry is kept as spelt. With `listings`, the
// directories are listed through them; without, each is listed afresh.
ResolvedName resolve_file_name(TextView name, const std::string& current_directory,
                               DirectoryListings* listings = nullptr);

// Letters folded to lower case, every other byte unchanged.
bool equal_ignoring_case(TextView a, TextView b);

}  // namespace skev

#endif  // SKEV_HOST_NAME_RESOLUTION_H_
