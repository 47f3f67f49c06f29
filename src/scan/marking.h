// Reference marking: a catalogued name is used by a line when its first
// occurrence in the line is followed by a blank or by the line end. Flags
// are only ever set, never cleared.
#ifndef SKEV_SCAN_MARKING_H_
#define SKEV_SCAN_MARKING_H_

#include "text/text.h"

namespace skev {

struct RunState;

// The rule for one name, as a plain search: the reference that the fast
// marking is measured and tested against.
bool line_uses_name(TextView line, TextView name);

// Sets the flag of every catalogue entry whose name `line` uses.
void mark_line(RunState& state, TextView line);

// Reads the scene again under the file-error trap and marks with each line.
void mark_scene(RunState& state);

}  // namespace skev

#endif  // SKEV_SCAN_MARKING_H_
