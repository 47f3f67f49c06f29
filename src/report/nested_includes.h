// The third phase of the report: the "#include" lines of the include files
// themselves, which skev never reads. Each one is followed where the renderer
// would find it, and the names the files it reaches define are gathered, so
// that a name the scene uses can be traced to the nested file it came from.
#ifndef SKEV_REPORT_NESTED_INCLUDES_H_
#define SKEV_REPORT_NESTED_INCLUDES_H_

#include <map>

#include "report/analysis.h"
#include "report/definitions.h"
#include "report/replay.h"

namespace skev::report {

struct NestedDefinition {
  Text file;  // the include name as the listed include file wrote it
  Place included_at;
  DefinitionKind kind;
};

struct NestedIncludes {
  Findings findings;
  std::map<Text, NestedDefinition> defined;  // the first definition of each name
};

NestedIncludes follow_nested_includes(const Analysis& analysis, const LineIndex& index,
                                      const Options& options);

}  // namespace skev::report

#endif  // SKEV_REPORT_NESTED_INCLUDES_H_
