// The report's checks, one function per family, each reading the earlier
// phases and returning what it found. None decides what skev keeps.
#ifndef SKEV_REPORT_CHECKS_H_
#define SKEV_REPORT_CHECKS_H_

#include "report/analysis.h"
#include "report/definitions.h"
#include "report/nested_includes.h"
#include "report/replay.h"

namespace skev::report {

// Names the scene or the pruned include uses but nothing in the pruned
// include or the scene defines: dropped by skev's rule, defined where skev
// does not catalogue, or defined in a nested include.
Findings check_missing_names(const Analysis& analysis, const NameIndex& names,
                             const NestedIncludes& nested);

// What stands outside every declaration block of an include file, which the
// pruned include leaves out.
Findings check_outside_blocks(const Analysis& analysis, const LineIndex& index);

// Kept blocks that do not stand on their own (braces, directives or a
// comment left open), declarations catalogued under another name than they
// declare, and "#include" lines of the scene with no name skev can read.
Findings check_kept_blocks(const Analysis& analysis);

// "#include" lines that only a comment holds: skev lists them all the same.
Findings check_commented_includes(const Analysis& analysis, const NameIndex& names);

// Files whose lines end with a lone LF, which skev reads as part of a line.
Findings check_line_ends(const Analysis& analysis);

// Kept blocks that use a name which the pruned include declares only further
// down: the renderer stops there with an undeclared identifier.
Findings check_order(const Analysis& analysis, const LineIndex& index, const NameIndex& names);

// How skev would end in the current directory once it has read the files:
// writing skeved.inc is what is left to fail.
PredictedEnd predict_end();

// The finding that goes with a predicted end other than the normal one.
Findings check_predicted_end(const PredictedEnd& end);

// "skev stops with error NN: what it means".
std::string skev_stops_with(int error_number);

}  // namespace skev::report

#endif  // SKEV_REPORT_CHECKS_H_
