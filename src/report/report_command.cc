#include "report/report_command.h"

#include "failure/run_failure.h"
#include "report/analysis.h"
#include "report/report_host.h"
#include "report/report_output.h"
#include "run/arguments.h"
#include "run/run_state.h"

namespace skev::report {

// man/skev-report.1 as groff renders it for a plain terminal; the CI step
// checks that the two agree.
const char kHelpText[] =
    R"(SKEV-REPORT(1)                   User Commands                  SKEV-REPORT(1)

NAME
       skev-report - show what skev keeps in skeved.inc, and what it will miss

SYNOPSIS
       skev-report [--dot] [--library DIR]... SCENE.POV INCLUDE.INC
       skev-report --help

DESCRIPTION
       skev-report  takes  the  same  two  words  as  skev(1), runs skev's own
       include list, catalogue, marking and closure on them, and  prints  what
       skev   would   keep,  without  writing  any  file.   It  explains  each
       declaration it keeps and warns  about  what  the  pruned  include  will
       probably miss, before you render.

       The  words  are  read  as  skev  reads them: upper-cased, the last word
       ending in .POV is the scene file and the last ending  in  .INC  is  the
       include  argument,  which leaves out every include whose name occurs in
       it.  Output goes to standard output with LF line ends;  the  screen  is
       never cleared.

OPTIONS
       --dot  Print  the kept declarations and what first used each of them as
              a Graphviz graph instead of the report.

       --library DIR
              Also look in DIR for the files that include files name in  their
              own  #include  lines, as the renderer's library path would.  May
              be given more than once; --library=DIR is the same.

       --help Print the help and exit.

       --     Every later argument is one of skev's words.

OUTPUT
       Includes
              The include list in order, and each  include  that  the  include
              argument left out, with the scene line that names it.

       Declarations
              Every catalogued declaration: file:line, its name as catalogued,
              kept or dropped; for a kept one, the line whose marking kept  it
              and,  when  that  line is in a kept block, whose block it is, so
              that the chain leads back to the scene.

       Warnings
              FILE:LINE: warning [KIND] NAME: message, then the  line  itself.
              Each is something the pruned include will probably miss:

              dropped-name
                     a  dropped  name  that  the  scene  or  a kept block uses
                     followed by something other than a blank (Clear], White*,
                     {Red}), or whose first occurrence on the line is inside a
                     longer word;

              uncatalogued
                     a name used but defined by a macro, a  #local,  a  second
                     declaration on one line, or a #declare catalogued under a
                     name holding =, ;, {, ( or a tab;

              nested-include, include-unread
                     an include file's own #include lines, which skev does not
                     read;

              include-kept
                     such a line inside a kept block, which the pruned include
                     keeps;

              include-commented
                     an #include that only a comment holds, which  skev  lists
                     all  the  same, and a redeclared name that the scene then
                     declares a second time;

              outside-block
                     objects, cameras, lights  or  #default  standing  outside
                     every declaration block;

              open-block
                     a  kept  block  whose braces or directives are still open
                     where it ends.

       Notes  What is left out  but  probably  harmless:  #version  lines  and
              #ifndef  guards  outside  every  block, nested includes that the
              scene lists itself, declarations catalogued under odd names that
              nothing uses.

       Summary
              Includes,  declarations  kept  and  dropped, and lines and bytes
              kept against the total.

EXIT STATUS
       0      The report was printed.

       1      A file could not be read, or skev would stop on it; the  message
              on standard error names the file.

       2      The  command  line  was  not  understood;  the usage is shown on
              standard error.

EXAMPLES
       skev-report room.pov room.inc | less
       skev-report --dot room.pov room.inc | dot -Tsvg > kept.svg
       skev-report --library /usr/share/povray-3.7/include scene.pov scene.inc

SEE ALSO
       skev(1), dot(1)

skev 1.0.0                           2024                       SKEV-REPORT(1)
)";

namespace {

constexpr char kUsage[] =
    "Usage: skev-report [--dot] [--library DIR]... SCENE.POV INCLUDE.INC\n"
    "       skev-report --help\n";

CommandResult usage_error(const std::string& problem) {
  return {kReportUsage, "", "skev-report: " + problem + "\n" + kUsage};
}

}  // namespace

CommandResult run_report(const std::vector<std::string>& arguments) {
  bool dot = false;
  Options options;
  std::vector<std::string> words;
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (options_ended || argument.size() < 2 || argument.compare(0, 2, "--") != 0) {
      words.push_back(argument);
    } else if (argument == "--") {
      options_ended = true;
    } else if (argument == "--help") {
      return {kReportSuccess, kHelpText, ""};
    } else if (argument == "--dot") {
      dot = true;
    } else if (argument == "--library") {
      if (i + 1 == arguments.size()) return usage_error("--library needs a directory");
      options.library.push_back(arguments[++i]);
    } else if (argument.compare(0, 10, "--library=") == 0) {
      options.library.push_back(argument.substr(10));
    } else {
      return usage_error("unknown option '" + argument + "'");
    }
  }

  ReportHost host(words);
  RunState state(host);
  // skev's own reading of its command line, short of its usage screen.
  const Text tail = normalise_tail(host.command_tail());
  if (text_length(tail) > kMaxTextLength)
    return usage_error("the words are longer than skev takes (32,767 bytes)");
  if (tail.empty())
    return usage_error("a scene file (.POV) and an include argument (.INC) are needed");
  if (!split_words(tail, state.words)) return usage_error("more than ten words");
  ArgumentPick pick = pick_arguments(state.words);
  state.pov_argument = std::move(pick.pov_argument);
  state.inc_argument = std::move(pick.inc_argument);
  if (state.pov_argument.empty()) return usage_error("no word ends in .POV");
  if (state.inc_argument.empty()) return usage_error("no word ends in .INC");

  try {
    const Analysis analysis = analyse(state, host, options);
    return {kReportSuccess, dot ? report_dot(analysis) : report_text(analysis), ""};
  } catch (const ReportError& error) {
    return {error.status, "", "skev-report: " + printable(error.message) + "\n"};
  }
}

}  // namespace skev::report
