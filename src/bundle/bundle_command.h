// skev-bundle from its arguments to its exit status: 0 when the bundle is
// written, 1 for bad input (`path:line:col: error: message` on the error
// stream, nothing written), 2 for a usage error.
#ifndef SKEV_BUNDLE_BUNDLE_COMMAND_H_
#define SKEV_BUNDLE_BUNDLE_COMMAND_H_

#include <ostream>
#include <string>
#include <vector>

#include "bundle/host.h"

namespace skev::bundle {

// What the program itself gives the command, where tests give it streams
// alone.
struct Process {
  // Where the bundle goes when no -o is given, in place of `out`.
  StandardOutput* standard_output = nullptr;
  // The process ends right after: the inputs and the tables made from them
  // are left for its end to take back, not freed one by one first.
  bool ends_after = false;
};

int run_bundle(const std::vector<std::string>& arguments, Host& host, std::ostream& out,
               std::ostream& err, const Process& process = {});

// The bundle of `scene` as a string, for callers that do not need the command
// line; throws BundleError.
std::string make_bundle(Host& host, const std::string& scene,
                        const std::vector<std::string>& library, bool keep_comments = false,
                        bool compact = false, bool data_runs = true);

}  // namespace skev::bundle

#endif  // SKEV_BUNDLE_BUNDLE_COMMAND_H_
