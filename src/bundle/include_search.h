// Where POV-Ray 3.7 finds an include file, checked against the renderer:
// each spelling of the name in turn, and each spelling first in the current
// directory, then in each library path in order. A name ending in `.inc` or
// `.INC` (letter case as written) is tried as written first, then with `.inc`
// and `.INC` added; any other name is tried with `.inc`, then `.INC`, then as
// written. Names are case-sensitive and `.pov` is never added. Nested
// includes are found the same way: from the current directory, never from
// the including file's directory.
#ifndef SKEV_BUNDLE_INCLUDE_SEARCH_H_
#define SKEV_BUNDLE_INCLUDE_SEARCH_H_

#include <string>
#include <vector>

#include "bundle/host.h"

namespace skev::bundle {

// The spellings tried, in order.
std::vector<std::string> include_spellings(const std::string& name);

// `name` in `directory` ("" is the current directory).
std::string join_path(const std::string& directory, const std::string& name);

// The first path holding an entry for `name` (a file, or a directory or
// device that reading then refuses), or "" when there is none.
std::string find_include(Host& host, const std::string& name,
                         const std::vector<std::string>& library);

}  // namespace skev::bundle

#endif  // SKEV_BUNDLE_INCLUDE_SEARCH_H_
