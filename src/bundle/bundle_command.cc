/*
 * Takes the bundling command from its argument list to an exit status, and offers the same work as
 * a function that returns a string. Both ways in share one preparation step, which inlines the
 * includes, finds the definitions and plans what stays; writing starts only once it has returned.
 * The command then sends the bundle to the process's own standard output, to a stream, or to a
 * file that the host creates and that is committed at the end. Warnings and statistics follow a
 * successful write.
 */
#include "bundle/bundle_command.h"

#include <algorithm>
#include <atomic>
#include <memory>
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

// The plan marks tokens by their place in this inlined stream, so it is only meaningful with the
// Inlined it was made from.
struct Made {
  Inlined inlined;
  Plan plan;
};

// Everything that can refuse the input, before a byte is written.
Made make(Host& host, const std::string& scene, const std::vector<std::string>& library,
          bool data_runs = true) {
  Made made;
  made.inlined = inline_scene(host, scene, library, kMaxInlinedBytes, data_runs);
  const auto definitions = find_definitions(made.inlined);
  made.plan = plan_bundle(made.inlined, definitions);
  return made;
}

void print_stats(const Made& made, const Written& written, std::ostream& err) {
  const Inlined& in = made.inlined;
  // Counted per unit, not per file: a 10-line file included three times adds 30.
  std::uint64_t lines_before = 0;
  for (const Unit& unit : in.units)
    lines_before += count_lines(unit.file->text);
  // Unit 0 is the scene itself, hence the minus one: 5 units from 3 files print as 4 includes of 2
  // files.
  err << "skev-bundle: inlined " << in.units.size() - 1 << " includes of " << in.files.size() - 1
      << " files\n";
  for (std::size_t u = 1; u < in.units.size(); ++u) {
    err << "  " << std::string(static_cast<std::size_t>(in.units[u].depth) * 2, ' ')
        << in.units[u].file->path << "\n";
  }
  err << "skev-bundle: definitions " << made.plan.definitions << " prunable, " << made.plan.dropped
      << " left out\n";
  // The writer counts lines only when asked, which run_bundle does by passing options.stats.
  err << "skev-bundle: lines " << lines_before << " before, " << written.lines << " after\n";
  err << "skev-bundle: bytes " << in.inlined_bytes << " before, " << written.bytes << " after\n";
}

class StreamSink : public ByteSink {
 public:
  explicit StreamSink(std::ostream& out) : out_(out) {}
  void write(std::string_view bytes) override {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  std::ostream& out_;
};

}  // namespace

std::string make_bundle(Host& host, const std::string& scene,
                        const std::vector<std::string>& library, bool keep_comments, bool compact,
                        bool data_runs) {
  const Made made = make(host, scene, library, data_runs);
  // The options are set by position, so this relies on the order of the first two fields of
  // WriteOptions.
  return write_bundle(made.inlined, made.plan, {keep_comments, compact});
}

int run_bundle(const std::vector<std::string>& arguments, Host& host, std::ostream& out,
               std::ostream& err, const Process& process) {
  Options options;
  try {
    options = parse_options(arguments);
  } catch (const UsageError& usage) {
    err << "skev-bundle: " << usage.message << "\n"
        << kUsage << "Try 'skev-bundle --help' for more.\n";
    return 2;
  }
  // Help is tested first, so with both flags set the version is not printed.
  if (options.help) {
    out << kHelp;
    return 0;
  }
  if (options.version) {
    out << "skev-bundle " << SKEV_BUNDLE_VERSION << "\n";
    return 0;
  }
  try {
    auto owned = std::make_unique<Made>(make(host, options.scene, options.library));
    const Made& made = *owned;
    // Freeing a big scene's buffers gives their pages back one mapping at a
    // time, each flushing the address caches of the CPUs its helper threads
    // ran on; the process's end takes them back at once. Held from a static,
    // they stay reachable.
    struct KeepAtEnd {
      // Declared after `owned`, so it is destroyed first on every way out of the try block, errors
      // included; once released, `owned` has nothing left to free.
      std::unique_ptr<Made>& made;
      const bool keep;
      ~KeepAtEnd() {
        static std::atomic<const Made*> kept{nullptr};
        if (keep) kept.store(made.release(), std::memory_order_relaxed);
      }
    } keep_at_end{owned, process.ends_after};
    const WriteOptions write{options.keep_comments, options.compact};
    Written written;
    if (options.output.empty()) {
      bool ok;
      if (process.standard_output != nullptr) {
        // The bundle bypasses `out` here, so whatever `out` still buffers must go ahead of it.
        out.flush();
        written =
            write_bundle(made.inlined, made.plan, write, *process.standard_output, options.stats);
        ok = out && process.standard_output->ok();
      } else {
        StreamSink sink(out);
        written = write_bundle(made.inlined, made.plan, write, sink, options.stats);
        // A buffered write may fail only when flushed, so the stream's state is read afterwards.
        out.flush();
        ok = static_cast<bool>(out);
      }
      if (!ok) {
        err << "skev-bundle: error: cannot write to standard output\n";
        return 1;
      }
    } else {
      std::string why;
      auto file = host.create(options.output, why);
      if (file) written = write_bundle(made.inlined, made.plan, write, *file, options.stats);
      // When create gives no file, commit is skipped and `why` is printed as create left it. An
      // exception while writing leaves before the commit.
      if (!file || !file->commit(why)) {
        err << options.output << ":1:1: error: cannot write: " << why << "\n";
        return 1;
      }
    }
    // Printed after the write, so a run that fails to write shows its error alone.
    for (const auto& warning : made.inlined.warnings)
      err << warning << "\n";
    if (options.stats) print_stats(made, written, err);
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
