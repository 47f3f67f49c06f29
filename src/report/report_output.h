// How skev-report shows an analysis: the diagnostics in the compiler form
// with a short summary (the default), the full listing, the Graphviz graph
// and the JSON document; and an error. Lines end with LF, and everything but
// a diagnostic's first line and a JSON document fits in 80 columns.
#ifndef SKEV_REPORT_REPORT_OUTPUT_H_
#define SKEV_REPORT_REPORT_OUTPUT_H_

#include <string>

#include "report/analysis.h"

namespace skev::report {

struct OutputStyle {
  bool color = false;  // ANSI colours, as compilers use them on a terminal
};

// The diagnostics, then the summary.
std::string report_text(const Analysis& analysis, const OutputStyle& style);
// The includes, every declaration with the chain that kept it, then the
// diagnostics and the summary.
std::string report_full(const Analysis& analysis, const OutputStyle& style);
std::string report_dot(const Analysis& analysis);
std::string report_json(const Analysis& analysis);

// "path:line:col: error: message", or "path: error: message".
std::string error_text(const ReportError& error, const OutputStyle& style);

// A name or a piece of a line made fit for a terminal: tabs and other control
// bytes shown as escapes.
std::string printable(TextView text);

}  // namespace skev::report

#endif  // SKEV_REPORT_REPORT_OUTPUT_H_
