// The passes of a run: the drivers that walk a file through one of the rules
// of scan/ and output/, keeping the run's location up to date so that a
// failure report names the line in hand. Each takes the run's context and the
// tables it reads and fills; the RunState forms hand over the run's own.
#ifndef SKEV_RUN_PASSES_H_
#define SKEV_RUN_PASSES_H_

#include "run/run_context.h"
#include "scan/catalogue.h"
#include "scan/include_list.h"
#include "scan/marking.h"
#include "text/text.h"

namespace skev {

struct RunState;

// Reads the scene under the file-error trap and fills the list; a 17th name
// raises 9.
void collect_includes(RunContext& run, TextView pov_argument, TextView inc_argument,
                      IncludeList& list);

// Reads each listed include file under the file-error trap and fills the
// catalogue.
void build_catalogue(RunContext& run, const IncludeList& includes, DeclarationCatalogue& catalogue);

// Reads the scene again under the file-error trap and marks with each line.
void mark_scene(RunContext& run, TextView pov_argument, Marker& marker);

// Rewrites "skeved.inc" from the include files with the flags as they stand.
// Its opens are unguarded: failures end the run through the failure report.
void write_pruned_include(RunContext& run, const IncludeList& includes,
                          const DeclarationCatalogue& catalogue);

// The closure loop: reads "skeved.inc" back, marks what its lines use, and
// rewrites it, until two readings count the same number of lines; then ends
// the run through end_run.
[[noreturn]] void close_over_references(RunContext& run, const IncludeList& includes,
                                        Marker& marker);

void collect_includes(RunState& state);
void build_catalogue(RunState& state);
void mark_scene(RunState& state);
void write_pruned_include(RunState& state);
[[noreturn]] void close_over_references(RunState& state);

}  // namespace skev

#endif  // SKEV_RUN_PASSES_H_
