// The include list: the include files that the scene names in "#include"
// directives, in order, duplicates kept, less those the include argument
// covers.
#ifndef SKEV_SCAN_INCLUDE_LIST_H_
#define SKEV_SCAN_INCLUDE_LIST_H_

#include <optional>

#include "text/text.h"

namespace skev {

struct RunState;

struct IncludeList {
  static constexpr int kSlots = 16;
  Text names[kSlots];  // slot 1 is names[0]
  int count = 0;
};

// The name between the first two double quotes from `p` + 9 on, where `p` is
// the position of "#include" in `line`; upper-cased and trimmed of blanks.
std::optional<Text> include_name_of(TextView line, Position p);

// The list's rule for one scene line: the name it adds, if any.
std::optional<Text> listed_include_of(TextView line, TextView inc_argument);

// Reads the scene under the file-error trap and fills the list; a 17th name
// raises 9.
void collect_includes(RunState& state);

}  // namespace skev

#endif  // SKEV_SCAN_INCLUDE_LIST_H_
