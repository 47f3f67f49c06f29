// Names on a case-sensitive POSIX file system. The system spells names in
// upper case (they come from the command line and the scene's directives), so
// each component is matched to its directory's entries ignoring ASCII letter
// case: a byte-exact entry first, else the first case-insensitive match in
// byte order. Both '/' and '\' separate components; there are no drives.
#ifndef SKEV_HOST_NAME_RESOLUTION_H_
#define SKEV_HOST_NAME_RESOLUTION_H_

#include <string>

#include "host/host.h"
#include "text/text.h"

namespace skev {

// Resolves `name` against `current_directory` (absolute). Raises 68 for a
// leading drive letter and 64 for a component or path the system cannot take.
// A component with no matching entry is kept as spelt.
ResolvedName resolve_file_name(TextView name, const std::string& current_directory);

// Letters folded to lower case, every other byte unchanged.
bool equal_ignoring_case(TextView a, TextView b);

}  // namespace skev

#endif  // SKEV_HOST_NAME_RESOLUTION_H_
