#include "run/run_ends.h"

#include <cstdio>
#include <new>

#include "failure/run_failure.h"
#include "run/run_context.h"

namespace skev {

void write_console_line(RunContext& run, TextView text) {
  // Two writes rather than one joined text: the ends of a run must not need memory.
  run.host.write_console(text);
  run.host.write_console(kConsoleLineEnd);
}

void clear_screen(RunContext& run) {
  if (run.host.stdout_is_console()) run.host.clear_console();
}

void open_guarded(RunContext& run, TextView name, int channel) {
  try {
    run.channels.open_channel(name, channel, ChannelMode::Input);
  } catch (const RunFailure&) {
    file_error_trap(run);
  } catch (const std::bad_alloc&) {
    file_error_trap(run);
  }
}

void file_error_trap(RunContext& run) {
  write_console_line(run, "File error");
  run.channels.close_all_quietly();
  run.host.end_process(kStatusFileError);
}

void end_run(RunContext& run) {
  run.channels.close_all_quietly();
  run.host.end_process(kStatusSuccess);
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

void failure_report(RunContext& run, int error_number) {
  char line[kReportSize];
  const std::size_t length =
      format_report_line(line, error_number, run.location.step, run.location.line);
  run.host.write_console(kConsoleLineEnd);
  run.host.write_console(TextView(line, length));
  run.host.write_console(kConsoleLineEnd);
  // An output file keeps every line written before the failure.
  run.channels.close_all_quietly();
  if (run.host.stdin_is_console() && run.host.stdout_is_console()) {
    run.host.write_console("\r\nHit any key to return to system");
    run.host.wait_for_key();
    run.host.write_console(kConsoleLineEnd);
  }
  run.host.end_process(kStatusFailure);
}

}  // namespace skev
