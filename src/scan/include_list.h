// The include list: the include files that the scene names in "#include"
// directives, in order, duplicates kept, less those the include argument
// covers.
#ifndef SKEV_SCAN_INCLUDE_LIST_H_
#define SKEV_SCAN_INCLUDE_LIST_H_

#include <optional>

#include "text/text.h"

namespace skev {

struct IncludeList {
  static constexpr int kSlots = 16;
  Text names[kSlots];
  int count = 0;

  // Appends `name`; a 17th raises 9.
  void add(Text name);
};

// An include name as the list holds it: upper-cased and trimmed of blanks.
Text normal_include_name(TextView name);

// The name between the first two double quotes from `p` + 9 on, where `p` is
// the position of "#include" in `line`, normalised.
std::optional<Text> include_name_of(TextView line, Position p);

// The list's rule for one scene line: the name it adds, if any.
std::optional<Text> listed_include_of(TextView line, TextView inc_argument);

}  // namespace skev

#endif  // SKEV_SCAN_INCLUDE_LIST_H_
