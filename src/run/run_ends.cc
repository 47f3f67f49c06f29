#include "run/run_ends.h"

#include <cstdio>
#include <new>

#include "run/run_state.h"
#include "text/run_failure.h"

namespace skev {

void write_console_line(RunState& state, TextView text) {
  // Two writes rather than one joined text: the ends of a run must not need memory.
  state.host.write_console(text);
  state.host.write_console(kConsoleLineEnd);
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

namespace {

constexpr std::size_t kReportSize = 96;

// Formats the report line into `out` without allocating: after error 14 the
// report must still come out.
std::size_t format_report_line(char (&out)[kReportSize], int error_number, int step,
                               std::uint64_t line) {
  // The location field holds four hex digits for each half; line numbers past
  // its range show as FFFF.
  const unsigned shown_line = line > 0xFFFF ? 0xFFFFu : static_cast<unsigned>(line);
  const int length = std::snprintf(
      out, kReportSize, "Error %02d occurred in line 0 of module SKEV     at address %04X:%04X",
      error_number, static_cast<unsigned>(step) & 0xFFFFu, shown_line);
  return length < 0 ? 0 : static_cast<std::size_t>(length);
}

}  // namespace

Text report_line(int error_number, int step, std::uint64_t line) {
  char buffer[kReportSize];
  return Text(buffer, format_report_line(buffer, error_number, step, line));
}

void failure_report(RunState& state, int error_number) {
  char line[kReportSize];
  const std::size_t length =
      format_report_line(line, error_number, state.location.step, state.location.line);
  state.host.write_console(kConsoleLineEnd);
  state.host.write_console(TextView(line, length));
  state.host.write_console(kConsoleLineEnd);
  // An output file keeps every line written before the failure.
  state.channels.close_all_quietly();
  if (state.host.stdin_is_console() && state.host.stdout_is_console()) {
    state.host.write_console("\r\nHit any key to return to system");
    state.host.wait_for_key();
    state.host.write_console(kConsoleLineEnd);
  }
  state.host.end_process(kStatusFailure);
}

}  // namespace skev
