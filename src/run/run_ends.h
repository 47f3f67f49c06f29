// The console and the three ends of a run that got past its arguments: the
// normal end, the file-error trap of a guarded open, and the failure report.
// Every end closes every open channel first and none returns.
#ifndef SKEV_RUN_RUN_ENDS_H_
#define SKEV_RUN_RUN_ENDS_H_

#include <cstdint>

#include "text/text.h"

namespace skev {

struct RunContext;

// Exit statuses.
inline constexpr int kStatusSuccess = 0;
inline constexpr int kStatusFileError = 1;  // a script must not read "File error" as success
inline constexpr int kStatusUsage = 2;      // nor a rejected command line
inline constexpr int kStatusFailure = 255;

inline constexpr char kConsoleLineEnd[] = "\r\n";

// The text's bytes and CR LF on standard output; errors are ignored.
void write_console_line(RunContext& run, TextView text);

// Clears the display only when standard output is the console.
void clear_screen(RunContext& run);

// Opens `name` for reading on `channel`; any failure ends the run through
// the file-error trap.
void open_guarded(RunContext& run, TextView name, int channel);

[[noreturn]] void file_error_trap(RunContext& run);
[[noreturn]] void end_run(RunContext& run);
[[noreturn]] void failure_report(RunContext& run, int error_number);

// "Error NN occurred in line 0 of module SKEV     at address SSSS:LLLL".
Text report_line(int error_number, int step, std::uint64_t line);

}  // namespace skev

#endif  // SKEV_RUN_RUN_ENDS_H_
