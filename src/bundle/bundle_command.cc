#include "bundle/bundle_command.h"

#include <algorithm>
#include <new>

#include "bundle/bundle_error.h"
#include "bundle/bundle_writer.h"
#include "bundle/definitions.h"
#include "bundle/inliner.h"
#include "bundle/options.h"
#include "bundle/pruning.h"

#ifndef SKEV_BUNDLE_VERSION
#define SKEV_BUNDLE_VERSION "unknown"
#endif

namespace skev::bundle {

namespace {

constexpr const char* kUsage = "usage: skev-bundle [-L DIR]... [-o FILE] [OPTION]... SCENE.pov\n";

constexpr const char* kHelp =
    "usage: skev-bundle [-L DIR]... [-o FILE] [OPTION]... SCENE.pov\n"
    "\n"
    "Writes SCENE.pov as one self-contained scene: every #include replaced by\n"
    "the file it names (found as POV-Ray 3.7 finds it), every definition that\n"
    "nothing kept uses left out.\n"
    "\n"
    "  -L, --library DIR   search DIR for include files after the current\n"
    "                      directory (repeatable, in order)\n"
    "  -o, --output FILE   write to FILE instead of standard output\n"
    "      --stats         tell on standard error what was inlined and left out\n"
    "      --keep-comments keep the comments of included files\n"
    "      --compact       also leave out the scene's comments and blank lines\n"
    "  -h, --help          show this help\n"
    "      --version       show the version\n"
    "\n"
    "Exit status: 0 done, 1 bad input (nothing written), 2 usage error.\n";

std::size_t count_lines(std::string_view text) {
  std::size_t lines = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\n' || (text[at] == '\r' && (at + 1 == text.size() || text[at + 1] != '\n')))
      ++lines;
  }
  if (!text.empty() && text.back() != '\n' && text.back() != '\r') ++lines;
  return lines;
}

struct Made {
  std::string bytes;
  Inlined inlined;
  Plan plan;
};

Made make(Host& host, const std::string& scene, const std::vector<std::string>& library,
          const WriteOptions& write, bool data_runs = true) {
  Made made;
  made.inlined = inline_scene(host, scene, library, kMaxInlinedBytes, data_runs);
  const auto definitions = find_definitions(made.inlined);
  made.plan = plan_bundle(made.inlined, definitions);
  // The writer walks each file's own tokens: the flat stream, eight bytes a
  // token, is let go before the bundle's bytes are made.
  std::vector<FlatToken>().swap(made.inlined.flat);
  made.bytes = write_bundle(made.inlined, made.plan, write);
  return made;
}

void print_stats(const Made& made, std::ostream& err) {
  const Inlined& in = made.inlined;
  std::size_t lines_before = 0;
  for (const Unit& unit : in.units)
    lines_before += count_lines(unit.file->text);
  err << "skev-bundle: inlined " << in.units.size() - 1 << " includes of " << in.files.size() - 1
      << " files\n";
  for (std::size_t u = 1; u < in.units.size(); ++u) {
    err << "  " << std::string(static_cast<std::size_t>(in.units[u].depth) * 2, ' ')
        << in.units[u].file->path << "\n";
  }
  err << "skev-bundle: definitions " << made.plan.definitions << " prunable, " << made.plan.dropped
      << " left out\n";
  err << "skev-bundle: lines " << lines_before << " before, " << count_lines(made.bytes)
      << " after\n";
  err << "skev-bundle: bytes " << in.inlined_bytes << " before, " << made.bytes.size()
      << " after\n";
}

}  // namespace

std::string make_bundle(Host& host, const std::string& scene,
                        const std::vector<std::string>& library, bool keep_comments, bool compact,
                        bool data_runs) {
  return make(host, scene, library, {keep_comments, compact}, data_runs).bytes;
}

int run_bundle(const std::vector<std::string>& arguments, Host& host, std::ostream& out,
               std::ostream& err) {
  Options options;
  try {
    options = parse_options(arguments);
  } catch (const UsageError& usage) {
    err << "skev-bundle: " << usage.message << "\n"
        << kUsage << "Try 'skev-bundle --help' for more.\n";
    return 2;
  }
  if (options.help) {
    out << kHelp;
    return 0;
  }
  if (options.version) {
    out << "skev-bundle " << SKEV_BUNDLE_VERSION << "\n";
    return 0;
  }
  try {
    const Made made =
        make(host, options.scene, options.library, {options.keep_comments, options.compact});
    if (options.output.empty()) {
      out.write(made.bytes.data(), static_cast<std::streamsize>(made.bytes.size()));
      out.flush();
      if (!out) {
        err << "skev-bundle: error: cannot write to standard output\n";
        return 1;
      }
    } else {
      std::string why;
      if (!host.write_whole(options.output, made.bytes, why)) {
        err << options.output << ":1:1: error: cannot write: " << why << "\n";
        return 1;
      }
    }
    for (const auto& warning : made.inlined.warnings)
      err << warning << "\n";
    if (options.stats) print_stats(made, err);
    return 0;
  } catch (const BundleError& error) {
    err << error.shown() << "\n";
    return 1;
  } catch (const std::bad_alloc&) {
    err << options.scene << ":1:1: error: out of memory\n";
    return 1;
  }
}

}  // namespace skev::bundle
