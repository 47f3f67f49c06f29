#include "run/run_ends.h"

#include <cstdio>
#include <new>

#include "run/run_state.h"
#include "text/run_failure.h"

namespace skev {

void write_console_line(RunState& state, TextView text) {
  Text line(text);
  line += kConsoleLineEnd;
  state.host.write_console(line);
}

void clear_screen(RunState& state) {
  if (state.host.stdout_is_console()) state.host.clear_console();
}

void open_guarded(RunState& state, TextView name, int channel) {
  try {
    state.channels.open_channel(name, channel, ChannelMode::Input);
  } catch (const RunFailure&) {
    file_error_trap(state);
  } catch (const std::bad_alloc&) {
    file_error_trap(state);
  }
}

void file_error_trap(RunState& state) {
  write_console_line(state, "File error");
  state.channels.close_all_quietly();
  state.host.end_process(kStatusFileError);
}

void end_run(RunState& state) {
  state.channels.close_all_quietly();
  state.host.end_process(kStatusSuccess);
}

Text report_line(int error_number, int step, std::uint64_t line) {
  // The location field holds four hex digits for each half; line numbers past
  // its range show as FFFF.
  const unsigned shown_line = line > 0xFFFF ? 0xFFFFu : static_cast<unsigned>(line);
  char buffer[96];
  std::snprintf(buffer, sizeof buffer,
                "Error %02d occurred in line 0 of module SKEV     at address %04X:%04X",
                error_number, static_cast<unsigned>(step) & 0xFFFFu, shown_line);
  return buffer;
}

void failure_report(RunState& state, int error_number) {
  Text report(kConsoleLineEnd);
  report += report_line(error_number, state.location.step, state.location.line);
  report += kConsoleLineEnd;
  state.host.write_console(report);
  // An output file keeps every line written before the failure.
  state.channels.close_all_quietly();
  if (state.host.stdin_is_console() && state.host.stdout_is_console()) {
    state.host.write_console(Text(kConsoleLineEnd) + "Hit any key to return to system");
    state.host.wait_for_key();
    state.host.write_console(kConsoleLineEnd);
  }
  state.host.end_process(kStatusFailure);
}

}  // namespace skev
