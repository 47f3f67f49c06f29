// skev-report: what skev would keep in skeved.inc for a scene, why, and what
// the pruned include will probably miss. Writes no file.
#include <cstdio>
#include <string>
#include <vector>

#include "report/report_command.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const skev::report::CommandResult result = skev::report::run_report(arguments);
  std::fwrite(result.err.data(), 1, result.err.size(), stderr);
  if (std::fwrite(result.out.data(), 1, result.out.size(), stdout) != result.out.size() ||
      std::fflush(stdout) != 0) {
    std::fputs("skev-report: cannot write to standard output\n", stderr);
    return skev::report::kReportFileError;
  }
  return result.status;
}
