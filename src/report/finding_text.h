// Small pieces of wording that the report's checks share.
#ifndef SKEV_REPORT_FINDING_TEXT_H_
#define SKEV_REPORT_FINDING_TEXT_H_

#include <string>

#include "report/analysis.h"

namespace skev::report {

inline std::string in_quotes(TextView text) {
  std::string out(1, '\'');
  out += text;
  out += '\'';
  return out;
}

// "FILE:LINE", with the file as the include list names it.
inline std::string where(const Analysis& analysis, Place at) {
  return std::string(analysis.files[at.file].name) + ":" + std::to_string(at.line);
}

inline void add_finding(std::vector<Finding>& list, Place at, int column, std::string kind,
                        Text subject, std::string message) {
  list.push_back({at, column, std::move(kind), std::move(subject), std::move(message)});
}

}  // namespace skev::report

#endif  // SKEV_REPORT_FINDING_TEXT_H_
