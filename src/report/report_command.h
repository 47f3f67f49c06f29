// The skev-report command: its options, skev's two words read by skev's own
// rules, the analysis, and what goes to standard output and standard error.
#ifndef SKEV_REPORT_REPORT_COMMAND_H_
#define SKEV_REPORT_REPORT_COMMAND_H_

#include <string>
#include <vector>

namespace skev::report {

inline constexpr int kReportSuccess = 0;
inline constexpr int kReportFileError = 1;
inline constexpr int kReportUsage = 2;
inline constexpr int kReportWarnings = 3;  // --fail-on-warning, and a warning was found

struct CommandResult {
  int status = kReportSuccess;
  std::string out;  // for standard output
  std::string err;  // for standard error
};

// Where the output goes, for --color=auto: colour on a terminal, unless the
// NO_COLOR variable is set (to anything but nothing) or TERM is "dumb".
struct Terminal {
  bool is_terminal = false;
  bool no_color = false;
  bool dumb = false;
};

enum class ColorWhen { kAuto, kAlways, kNever };
bool colour_wanted(ColorWhen when, const Terminal& terminal);

// Runs the command on its arguments (the program's name left off), in the
// current directory.
CommandResult run_report(const std::vector<std::string>& arguments, const Terminal& terminal = {});

extern const char kHelpText[];

}  // namespace skev::report

#endif  // SKEV_REPORT_REPORT_COMMAND_H_
