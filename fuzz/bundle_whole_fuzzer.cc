// skev-bundle's whole pass on files held in memory: the input, cut at each
// byte 0, is the scene, two files on the library path and one in the current
// directory; the first byte picks the writing options and the checks. Any input ends with a
// bundle or a positioned error, never a crash, a hang or unbounded memory,
// and a bundle is itself text that the tokenizer reads. The fast paths
// (data runs, the scene's stretches, long spans written straight from the
// source) make the same bundle as plain tokens, and reading the stretches
// and the definitions in pieces side by side gives the same plan and
// definitions; reading the scene's includes ahead gives the same outcome,
// and so does the bundle made in pieces.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "bundle/bundle_command.h"
#include "bundle/bundle_error.h"
#include "bundle/bundle_writer.h"
#include "bundle/definitions.h"
#include "bundle/host.h"
#include "bundle/inliner.h"
#include "bundle/pruning.h"
#include "bundle/tokenizer.h"
#include "fuzz_support.h"

using skev::fuzz::shown;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  namespace b = skev::bundle;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  static const char* const kNames[] = {"s.pov", "lib/a.inc", "lib/b.inc", "c.inc"};
  b::MemoryHost host;
  std::size_t at = 0;
  for (const char* name : kNames) {
    const auto end = std::min(input.find('\0', at), input.size());
    if (at > input.size()) break;
    host.files[name] = std::string(input.substr(at, end - at));
    at = end + 1;
  }
  host.others["lib/d.inc"] = b::EntryKind::kDirectory;
  const b::WriteOptions options{(data[0] & 1) != 0, (data[0] & 2) != 0};
  auto make = [&](bool data_runs) {
    const auto inlined = b::inline_scene(host, "s.pov", {"lib"}, 1u << 20, data_runs);
    const auto definitions = b::find_definitions(inlined);
    const auto plan = b::plan_bundle(inlined, definitions);
    std::string bundle = b::write_bundle(inlined, plan, options);
    // The stretches read for names in pieces side by side: the same plan.
    const auto pieces = b::plan_bundle(inlined, definitions, {1, 16});
    FUZZ_CHECK(pieces.keep == plan.keep && pieces.dropped == plan.dropped,
               "the plan from pieces differs for\n" + shown(bundle, 2000));
    // The definitions found in pieces side by side: the same definitions.
    const auto in_pieces = b::find_definitions(inlined, {1, 16, 0});
    bool same = in_pieces.size() == definitions.size();
    for (std::size_t d = 0; same && d < definitions.size(); ++d) {
      const auto &x = in_pieces[d], &y = definitions[d];
      same = x.kind == y.kind && x.begin == y.begin && x.end == y.end && x.name_at == y.name_at &&
             x.prunable == y.prunable;
    }
    FUZZ_CHECK(same, "the definitions from pieces differ for\n" + shown(bundle, 2000));
    // Long spans written straight from the source: the same bytes.
    b::WriteOptions direct = options;
    direct.direct_bytes = 1;
    FUZZ_CHECK(b::write_bundle(inlined, plan, direct) == bundle,
               "the bundle with spans written straight differs from\n" + shown(bundle, 2000));
    // Made in pieces, cut at every point where the writer's state is known:
    // the same bytes.
    b::WriteOptions pieced = options;
    pieced.side_by_side_bytes = 0;
    pieced.piece_bytes = 0;
    pieced.threads = 1;
    pieced.piece_direct_bytes = 1;
    FUZZ_CHECK(b::write_bundle(inlined, plan, pieced) == bundle,
               "the bundle made in pieces differs from\n" + shown(bundle, 2000));
    return bundle;
  };
  // The scene's includes read ahead, their tokens side by side: the same
  // bundle, warnings or error as reading them one by one.
  auto outcome = [&](std::uint64_t ahead_bytes) {
    try {
      const auto inlined = b::inline_scene(host, "s.pov", {"lib"}, 1u << 20, true, ahead_bytes);
      std::string out =
          b::write_bundle(inlined, b::plan_bundle(inlined, b::find_definitions(inlined)), options);
      for (const std::string& warning : inlined.warnings)
        out += "\n" + warning;
      return out;
    } catch (const b::BundleError& error) {
      return "error: " + error.shown();
    }
  };
  if ((data[0] & 8) != 0) {
    const std::string in_order = outcome(UINT64_MAX);
    FUZZ_CHECK(outcome(0) == in_order,
               "the includes read ahead give another outcome than\n" + shown(in_order, 2000));
  }
  std::string bundle;
  try {
    bundle = make(true);
  } catch (const b::BundleError& error) {
    FUZZ_CHECK(error.line >= 1 && error.column >= 1 && !error.path.empty(),
               "error position: " + error.shown());
    return 0;
  }
  FUZZ_CHECK(make(false) == bundle,
             "the plain tokens' bundle differs from\n" + shown(bundle, 2000));
  try {
    b::tokenize(bundle, "bundle.pov");
  } catch (const b::BundleError& error) {
    skev::fuzz::fail("the bundle does not read back: " + error.shown() + "\n" +
                     shown(bundle, 2000));
  }
  // The command line over the same files: a status and nothing half written.
  if ((data[0] & 4) != 0) {
    std::ostringstream out, err;
    const int status = b::run_bundle({"-L", "lib", "-o", "o.pov", "s.pov"}, host, out, err);
    FUZZ_CHECK(status == 0 || status == 1, "status " + std::to_string(status));
    FUZZ_CHECK((status == 0) == (host.files.count("o.pov") == 1), "output after " + err.str());
  }
  return 0;
}
