// How skev-report shows an analysis: the plain report, and the Graphviz graph
// of the kept declarations and what used them. Lines end with LF.
#ifndef SKEV_REPORT_REPORT_OUTPUT_H_
#define SKEV_REPORT_REPORT_OUTPUT_H_

#include <string>

#include "report/analysis.h"

namespace skev::report {

std::string report_text(const Analysis& analysis);
std::string report_dot(const Analysis& analysis);

// A name or a piece of a line made fit for a terminal: tabs and other control
// bytes shown as escapes.
std::string printable(TextView text);

}  // namespace skev::report

#endif  // SKEV_REPORT_REPORT_OUTPUT_H_
