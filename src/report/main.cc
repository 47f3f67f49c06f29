// skev-report: what skev would keep in skeved.inc for a scene, why, and what
// the pruned include will probably miss. Writes no file.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "report/report_command.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  skev::report::Terminal terminal;
  // Colour goes where the report goes; errors follow it too.
  terminal.is_terminal = ::isatty(STDOUT_FILENO) == 1;
  const char* no_color = std::getenv("NO_COLOR");
  terminal.no_color = no_color != nullptr && no_color[0] != '\0';
  const char* term = std::getenv("TERM");
  terminal.dumb = term == nullptr || std::strcmp(term, "dumb") == 0;
  const skev::report::CommandResult result = skev::report::run_report(arguments, terminal);
  std::fwrite(result.err.data(), 1, result.err.size(), stderr);
  if (std::fwrite(result.out.data(), 1, result.out.size(), stdout) != result.out.size() ||
      std::fflush(stdout) != 0) {
    std::fputs("skev-report: cannot write to standard output\n", stderr);
    return skev::report::kReportFileError;
  }
  return result.status;
}
