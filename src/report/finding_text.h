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

// "path:line", with the path as the user would type it.
inline std::string where(const Analysis& analysis, Place at) {
  return analysis.files[at.file].shown + ":" + std::to_string(at.line);
}

inline void add_finding(std::vector<Finding>& list, Place at, int column, std::string kind,
                        Text subject, std::string message, std::string detail, std::string fix) {
  list.push_back({at, column, std::move(kind), std::move(subject), std::move(message),
                  std::move(detail), std::move(fix), ""});
}

// The advice for a name that skev cannot keep from where it stands.
inline std::string keep_as_include(const Analysis& analysis, int file) {
  return "keep " + in_quotes(analysis.files[file].shown) +
         " as an include: name it in the include argument (" +
         std::string(analysis.files[file].name) + "), or edit it";
}

}  // namespace skev::report

#endif  // SKEV_REPORT_FINDING_TEXT_H_
