// The run sequence: arguments, a cleared screen, then the passes in order,
// each starting with both channels closed. A failure that no guarded open
// catches ends the run through the failure report.
#ifndef SKEV_RUN_RUN_PROGRAM_H_
#define SKEV_RUN_RUN_PROGRAM_H_

namespace skev {

class Host;

// Runs the whole program on `host`; ends the process through the host.
[[noreturn]] void run_program(Host& host);

}  // namespace skev

#endif  // SKEV_RUN_RUN_PROGRAM_H_
