// The one error type of skev-bundle: an input error at a place in a file.
// The command turns it into `path:line:col: error: message` and exit status 1.
#ifndef SKEV_BUNDLE_BUNDLE_ERROR_H_
#define SKEV_BUNDLE_BUNDLE_ERROR_H_

#include <stdexcept>
#include <string>

namespace skev::bundle {

struct BundleError : std::runtime_error {
  BundleError(std::string path_, int line_, int column_, const std::string& message)
      : std::runtime_error(message), path(std::move(path_)), line(line_), column(column_) {}

  // The compiler form the user sees.
  std::string shown() const {
    return path + ":" + std::to_string(line) + ":" + std::to_string(column) + ": error: " + what();
  }

  std::string path;
  int line;
  int column;
};

}  // namespace skev::bundle

#endif  // SKEV_BUNDLE_BUNDLE_ERROR_H_
