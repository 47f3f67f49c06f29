/*
 * Turns the command line into an exit status and two strings, one for standard output and one for
 * standard error; nothing is printed here. Options are taken out of the arguments first, and the
 * words left over go to the host, whose command tail is then normalised, split and picked from by
 * skev's own functions. Both the scene and the include argument must be in the run state before
 * the analysis is called. Bad usage returns early with the usage text, while a ReportError from
 * the analysis becomes an error line with the status it carries.
 */
#include "report/report_command.h"

#include <sys/stat.h>

#include "failure/run_failure.h"
#include "report/analysis.h"
#include "report/report_host.h"
#include "report/report_output.h"
#include "run/arguments.h"
#include "run/run_state.h"

namespace skev::report {

namespace {

constexpr char kUsage[] =
    "Usage: skev-report [--full | --json | --dot] [--color=WHEN] [--fail-on-warning]\n"
    "                   [--library DIR]... SCENE.POV INCLUDE.INC\n"
    "       skev-report --help | --version\n";

CommandResult usage_error(const std::string& problem) {
  return {kReportUsage, "", "skev-report: " + problem + "\n" + kUsage};
}

enum class Form { kDiagnostics, kFull, kJson, kDot };

bool is_directory(const std::string& path) {
  // stat follows symbolic links, so a link to a directory counts; an empty path makes it fail and
  // is refused.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

bool colour_wanted(ColorWhen when, const Terminal& terminal) {
  switch (when) {
    case ColorWhen::kAlways:
      return true;
    case ColorWhen::kNever:
      return false;
    // Only auto gets past the switch to the terminal test, where a single failing condition turns
    // colour off.
    case ColorWhen::kAuto:
      break;
  }
  return terminal.is_terminal && !terminal.no_color && !terminal.dumb;
}

CommandResult run_report(const std::vector<std::string>& arguments, const Terminal& terminal) {
  Form form = Form::kDiagnostics;
  ColorWhen colour = ColorWhen::kAuto;
  bool fail_on_warning = false;
  Options options;
  std::vector<std::string> words;
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A lone dash and single-dash arguments other than -h are words for skev. After -- everything
    // is a word, even --help or a second --.
    if (options_ended || argument == "-" ||
        (argument.compare(0, 2, "--") != 0 && argument != "-h")) {
      words.push_back(argument);
    } else if (argument == "--") {
      options_ended = true;
    } else if (argument == "--help" || argument == "-h") {
      return {kReportSuccess, kHelpText, ""};
    } else if (argument == "--version") {
      return {kReportSuccess, std::string("skev-report ") + SKEV_VERSION + "\n", ""};
    } else if (argument == "--dot" || argument == "--json" || argument == "--full") {
      const Form wanted = argument == "--dot"    ? Form::kDot
                          : argument == "--json" ? Form::kJson
                                                 : Form::kFull;
      // The same form given twice passes; --full followed by --json does not.
      if (form != Form::kDiagnostics && form != wanted)
        return usage_error("--full, --json and --dot are one choice: give one of them");
      form = wanted;
    } else if (argument == "--fail-on-warning") {
      fail_on_warning = true;
    } else if (argument == "--color" || argument.compare(0, 8, "--color=") == 0) {
      // A bare --color means always and does not take the next argument, so in "--color never" the
      // word never goes to skev.
      const std::string when = argument == "--color" ? "always" : argument.substr(8);
      if (when == "auto") {
        colour = ColorWhen::kAuto;
      } else if (when == "always") {
        colour = ColorWhen::kAlways;
      } else if (when == "never") {
        colour = ColorWhen::kNever;
      } else {
        return usage_error("--color takes auto, always or never, not '" + when + "'");
      }
    } else if (argument == "--library" || argument.compare(0, 10, "--library=") == 0) {
      std::string directory;
      if (argument == "--library") {
        if (i + 1 == arguments.size()) return usage_error("--library needs a directory");
        // The increment consumes the directory, so the loop does not read it again as an argument
        // of its own, even when it starts with a dash.
        directory = arguments[++i];
      } else {
        directory = argument.substr(10);
      }
      if (!is_directory(directory))
        return usage_error("--library: '" + directory + "' is not a directory");
      options.library.push_back(directory);
    } else {
      return usage_error("unknown option '" + argument + "'");
    }
  }
  const OutputStyle style{colour_wanted(colour, terminal)};

  // Declared before the state that is built on it, so that it is destroyed after it.
  ReportHost host(words);
  RunState state(host);
  // skev's own reading of its command line, short of its usage screen.
  const Text tail = normalise_tail(host.command_tail());
  if (text_length(tail) > kMaxTextLength)
    return usage_error("the words are longer than skev takes (32,767 bytes)");
  if (tail.empty())
    return usage_error("a scene file (.POV) and an include argument (.INC) are needed");
  if (!split_words(tail, state.words))
    return usage_error("more than ten words; skev takes at most ten");
  ArgumentPick pick = pick_arguments(state.words);
  state.pov_argument = std::move(pick.pov_argument);
  state.inc_argument = std::move(pick.inc_argument);
  if (state.pov_argument.empty())
    return usage_error("a scene file is needed: no word ends in .POV");
  if (state.inc_argument.empty())
    return usage_error("an include argument is needed: no word ends in .INC");

  try {
    const Analysis analysis = analyse(state, host, options);
    CommandResult result;
    switch (form) {
      case Form::kDiagnostics:
        result.out = report_text(analysis, style);
        break;
      case Form::kFull:
        result.out = report_full(analysis, style);
        break;
      case Form::kJson:
        result.out = report_json(analysis);
        break;
      case Form::kDot:
        result.out = report_dot(analysis);
        break;
    }
    // The report is still returned in full; only the status changes, and notes alone do not change
    // it.
    if (fail_on_warning && !analysis.warnings.empty()) result.status = kReportWarnings;
    return result;
  } catch (const ReportError& error) {
    return {error.status, "", error_text(error, style)};
  }
}

}  // namespace skev::report
