// skev-report on arbitrary scene and include bytes, in every output form, in
// a scratch directory made afresh for each input.
//
// Input: byte 0 holds option bits (bit 0: colour; bit 1: --fail-on-warning;
// bit 2: a library directory; bit 3: an #include line for each include file
// put before the scene's own bytes). The rest is cut at every "|||" into the
// scene's bytes, then up to four include files (i1.inc to i4.inc; a fifth
// part goes to lib/l1.inc). '/' and '\' become '_' in every file, so no
// name in them leads out of the scratch directory.
//
// What must hold, for the default output, --full, --json and --dot alike:
// - the status is 0 (or 3 with --fail-on-warning and a warning) with output
//   and nothing on standard error, or 1 with no output and one error line in
//   the form "path[:line:col]: error: message";
// - all forms agree on the status;
// - the JSON document follows the schema that the manual documents;
// - every path that a diagnostic names exists;
// - no file in the scratch directory changed, and none was added.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "report/json_schema.h"
#include "report/report_command.h"

namespace {

namespace fs = std::filesystem;
using skev::fuzz::shown;

constexpr std::size_t kMaxInput = 64 * 1024;

std::string scratch_directory() {
  static const std::string directory = [] {
    char pattern[] = "/tmp/skev-report-fuzz-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    return std::string(pattern);
  }();
  return directory;
}

std::map<std::string, std::string> snapshot() {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(".")) {
    if (!entry.is_regular_file()) {
      files[entry.path().string()] = "<directory>";
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

void write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kMaxInput) return 0;
  static const skev::testing::Json schema = skev::testing::documented_schema();
  const unsigned options = data[0];
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (char& c : rest)
    if (c == '/' || c == '\\') c = '_';
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    const std::size_t cut = rest.find("|||", start);
    parts.push_back(rest.substr(start, cut == std::string::npos ? cut : cut - start));
    if (cut == std::string::npos || parts.size() == 6) break;
    start = cut + 3;
  }

  const std::string directory = scratch_directory();
  fs::remove_all(directory);
  fs::create_directories(directory + "/lib");
  if (::chdir(directory.c_str()) != 0) std::abort();
  std::string scene;
  const std::size_t includes = std::min<std::size_t>(parts.size() - 1, 4);
  if (options & 8)
    for (std::size_t i = 1; i <= includes; ++i)
      scene += "#include \"i" + std::to_string(i) + ".inc\"\r\n";
  write("s.pov", scene + parts[0]);
  for (std::size_t i = 1; i <= includes; ++i)
    write("i" + std::to_string(i) + ".inc", parts[i]);
  if (parts.size() > 5) write("lib/l1.inc", parts[5]);
  const auto before = snapshot();

  std::vector<std::string> common;
  if (options & 1) common.push_back("--color=always");
  if (options & 2) common.push_back("--fail-on-warning");
  if (options & 4) common.insert(common.end(), {"--library", "lib"});
  const std::regex error_line(
      R"(^(\x1b\[1m)?[^\n]+:(\x1b\[0m)? (\x1b\[1;31m)?error:(\x1b\[0m)? [^\n]*\n$)");
  const std::regex located(R"(^([^:\s\x1b][^:]*):(\d+):(\d+): (warning|note): .* \[[a-z-]+\]$)");

  int status = -1;
  for (const char* form : {"", "--full", "--json", "--dot"}) {
    std::vector<std::string> arguments = common;
    if (*form != '\0') arguments.push_back(form);
    arguments.insert(arguments.end(), {"s.pov", "out.inc"});
    const skev::report::CommandResult result = skev::report::run_report(arguments);
    const std::string what = std::string("form '") + form + "', status " +
                             std::to_string(result.status) + ", err " + shown(result.err) +
                             ", out " + shown(result.out);
    if (status < 0) status = result.status;
    FUZZ_CHECK(result.status == status, "the forms disagree on the status: " + what);
    if (result.status == skev::report::kReportFileError) {
      FUZZ_CHECK(result.out.empty(), "output after an error: " + what);
      FUZZ_CHECK(std::regex_match(result.err, error_line), "not one error line: " + what);
      continue;
    }
    FUZZ_CHECK(result.status == skev::report::kReportSuccess ||
                   (result.status == skev::report::kReportWarnings && (options & 2)),
               "an unexpected status: " + what);
    FUZZ_CHECK(result.err.empty() && !result.out.empty(), "the streams: " + what);
    if (std::string_view(form) == "--json") {
      std::string error;
      const auto document = skev::testing::parse_json(result.out, error);
      FUZZ_CHECK(document.has_value(), "the JSON does not parse: " + error + ": " + what);
      const auto problems = skev::testing::schema_errors(*document, schema);
      FUZZ_CHECK(problems.empty(), "the JSON breaks the schema: " +
                                       (problems.empty() ? "" : problems.front()) + ": " + what);
    } else if (*form == '\0' && !(options & 1)) {
      std::size_t start = 0;
      while (start < result.out.size()) {
        const std::size_t end = result.out.find('\n', start);
        const std::string line = result.out.substr(start, end - start);
        start = end + 1;
        std::smatch match;
        if (std::regex_match(line, match, located))
          FUZZ_CHECK(fs::is_regular_file(std::string(match[1])),
                     "a diagnostic names no file: " + shown(line));
      }
    }
  }
  FUZZ_CHECK(snapshot() == before, "skev-report changed a file");
  return 0;
}
