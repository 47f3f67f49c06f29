// Benchmark of skev and its companions. Generates deterministic workloads,
// then for each one times the real skev binary against an I/O floor (a
// program that does nothing but stream exactly the bytes skev's passes
// move), records skev's peak resident memory, and times the
// straightforward-marking build once. skev-report is timed on the same
// workloads against skev, and skev-bundle against the floor of reading its
// inputs once and writing its output once. A scaling row runs all of them
// on the big mesh at 1, 2 and 4 times its size.
//
//   skev_bench --skev PATH [--straightforward PATH] [--report PATH]
//              [--bundle PATH] [--scratch DIR] [--runs N] [--only NAME]
//   skev_bench --layout-only [--scratch DIR] [--only NAME]
//
// --layout-only writes the workloads and prints, for each, its directory,
// its scene and the include argument the benchmark gives skev, one per
// line separated by tabs (tools that check the programs' output on the
// workloads read it).
//
// The floors are this program started again as a child (see floor.h), so
// both sides of each ratio pay for starting a process. One untimed run of
// each program per workload is held under ptrace at its exit, to read its
// peak resident memory (VmHWM); for skev also the bytes it read and wrote
// (/proc/PID/io), which must equal the floor's plan exactly: that checks the
// pass count the plan assumes.

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench_common.h"
#include "floor.h"
#include "processes.h"
#include "workloads.h"

namespace skev_bench {
namespace {

// A run of a skev binary must end normally with the expected output.
void check_skev_run(const std::string& binary, const Workload& w, const fs::path& dir, int status) {
  if (status != 0) {
    fatal(binary + " on " + w.title + " ended with status " + std::to_string(status) +
          "; console: " + console_of(dir));
  }
  const auto got = hash_file(dir / "skeved.inc");
  if (!got || got->first != w.output_hash || got->second != w.output_bytes()) {
    fatal(binary + " on " + w.title + ": skeved.inc is not the expected output");
  }
}

ChildRun run_skev(const std::string& binary, const Workload& w, const fs::path& dir) {
  const ChildRun run = run_child({binary, w.scene, "none.inc"}, dir);
  check_skev_run(binary, w, dir, run.status);
  return run;
}

ChildRun run_floor_child(const std::string& self, const Workload& w, const fs::path& dir) {
  ChildRun run = run_child({self, "--floor"}, dir);
  if (run.status != 0) fatal("the floor on " + w.title + " failed: " + console_of(dir));
  const auto got = hash_file(dir / "floor.out");
  if (!got || got->first != w.output_hash) fatal("the floor wrote the wrong bytes on " + w.title);
  return run;
}

double mib(std::uint64_t bytes) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

double mib_of_kib(long kib) {
  return static_cast<double>(kib) / 1024.0;
}

// A companion on one workload: its median time, its peak memory, and for
// skev-bundle its floor and the size of what it wrote.
struct Companion {
  bool ran = false;     // it ended normally on this workload
  std::string refusal;  // why not, when it did not
  double seconds = 0;
  double floor = 0;  // skev-bundle only
  std::optional<long> rss_kib;
  std::uint64_t output_bytes = 0;
};

struct Result {
  const Workload* w = nullptr;
  double skev = 0, floor = 0;
  std::optional<long> rss_kib;
  std::optional<double> straightforward;
  std::string io_check;
  bool io_ok = true;
  Companion report, bundle;
};

struct Options {
  std::string skev;
  std::string straightforward;
  std::string report;
  std::string bundle;
  fs::path scratch = "bench-scratch";
  int runs = 5;
  std::string only;
  bool layout_only = false;
};

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) fatal("missing value after " + a);
      return argv[++i];
    };
    if (a == "--skev") {
      o.skev = value();
    } else if (a == "--straightforward") {
      o.straightforward = value();
    } else if (a == "--report") {
      o.report = value();
    } else if (a == "--bundle") {
      o.bundle = value();
    } else if (a == "--scratch") {
      o.scratch = value();
    } else if (a == "--runs") {
      o.runs = std::atoi(value().c_str());
    } else if (a == "--only") {
      o.only = value();
    } else if (a == "--layout-only") {
      o.layout_only = true;
    } else {
      fatal("unknown option " + a +
            "\nusage: skev_bench --skev PATH [--straightforward PATH] [--report PATH] "
            "[--bundle PATH] [--scratch DIR] [--runs N] "
            "[--only big-scene|big-mesh|typical|scaling]\n"
            "       skev_bench --layout-only [--scratch DIR] [--only NAME]");
    }
  }
  if (o.skev.empty() && !o.layout_only) fatal("--skev PATH is required");
  if (o.runs < 1) fatal("--runs must be at least 1");
  for (std::string* path : {&o.skev, &o.straightforward, &o.report, &o.bundle}) {
    if (!path->empty()) *path = fs::absolute(*path).string();
  }
  o.scratch = fs::absolute(o.scratch);
  return o;
}

std::uint64_t size_of_file(const fs::path& path) {
  struct stat s;
  return ::stat(path.c_str(), &s) == 0 ? static_cast<std::uint64_t>(s.st_size) : 0;
}

std::vector<std::string> bundle_args(const std::string& binary, const Workload& w) {
  return {binary, w.scene};
}

std::vector<std::string> report_args(const std::string& binary, const Workload& w) {
  return {binary, w.scene, "none.inc"};
}

// The untimed first runs of the companions: each must end normally (a
// bundle of a workload it cannot take is left out, with its reason), and
// their peak memory is read at their exit.
void observe_companions(const Options& options, const Workload& w, const fs::path& dir, Result& r) {
  if (!options.report.empty()) {
    const Observed seen = observe_child(report_args(options.report, w), dir);
    if (seen.status != 0) {
      fatal("skev-report on " + w.title + " ended with status " + std::to_string(seen.status));
    }
    r.report.ran = true;
    if (seen.stopped_at_exit) r.report.rss_kib = seen.peak_rss_kib;
  }
  if (!options.bundle.empty()) {
    const Observed seen = observe_child(bundle_args(options.bundle, w), dir);
    if (seen.status != 0) {
      r.bundle.refusal = "status " + std::to_string(seen.status);
    } else {
      r.bundle.ran = true;
      if (seen.stopped_at_exit) r.bundle.rss_kib = seen.peak_rss_kib;
      r.bundle.output_bytes = size_of_file(dir / "console.out");
    }
  }
}

std::vector<std::string> once_floor_args(const std::string& self, const Workload& w,
                                         std::uint64_t output_bytes) {
  std::vector<std::string> args = {self, "--floor-once", std::to_string(output_bytes), w.scene};
  args.insert(args.end(), w.includes.begin(), w.includes.end());
  return args;
}

// How measure() orders the runs.
enum class RunOrder {
  // In turn, one of each program, so that a change in the machine's load
  // falls on all of them alike.
  kAlternate,
  // Each program's runs one after another. Taking memory that was freed
  // some seconds before is slow on a virtual machine whose system hands
  // free memory back to its host: a run of the companions on the big mesh
  // takes three times as long three seconds after the one before as right
  // after it. In turn, that gap grows with the workload; so the scaling row
  // runs each program back to back, at every size alike.
  kGrouped,
};

// Times skev against its floor, and the companions, `runs` times each.
// The scaling row's runs. On a virtual machine, a program that takes memory
// by the hundred MiB has slow runs now and then (the companions' times at x4
// spread over a factor of three, while the floors' stay put): often enough
// that a median of five can land on one, so the row takes more.
int scaling_runs(const Options& options) {
  return std::max(options.runs, 9);
}

Result measure(const Options& options, const std::string& self, const Workload& w,
               const fs::path& root, bool quiet, int runs, RunOrder order) {
  const fs::path dir = root / w.dir;
  if (!quiet) {
    std::printf(
        "\n%s: scene %.1f MiB, %zu includes %.1f MiB, skeved.inc %.1f MiB (%" PRIu64
        " lines), %d levels of indirect use: %d writing and %d reading passes of skeved.inc\n",
        w.title.c_str(), mib(w.scene_bytes), w.includes.size(), mib(w.include_bytes),
        mib(w.output_bytes()), w.stage_lines[w.levels], w.levels, w.writes(), w.writes());
  } else {
    std::printf("\n%s: %.1f MiB of input\n", w.title.c_str(), mib(w.scene_bytes + w.include_bytes));
  }
  Result r;
  r.w = &w;
  // One untimed run of each first, so that all start from a warm page
  // cache; skev's is observed for its memory and its I/O.
  const Observed first = observe_child({options.skev, w.scene, "none.inc"}, dir);
  check_skev_run(options.skev, w, dir, first.status);
  if (first.stopped_at_exit) r.rss_kib = first.peak_rss_kib;
  run_floor_child(self, w, dir);
  observe_companions(options, w, dir, r);

  std::vector<double> skev_times, floor_times, report_times, bundle_times, bundle_floor_times;
  const auto time_skev = [&] { skev_times.push_back(run_skev(options.skev, w, dir).seconds); };
  const auto time_floor = [&] { floor_times.push_back(run_floor_child(self, w, dir).seconds); };
  const auto time_report = [&] {
    if (!r.report.ran) return;
    const ChildRun run = run_child(report_args(options.report, w), dir);
    if (run.status != 0) fatal("skev-report on " + w.title + " failed in a timed run");
    report_times.push_back(run.seconds);
  };
  const auto time_bundle = [&] {
    if (!r.bundle.ran) return;
    const ChildRun run = run_child(bundle_args(options.bundle, w), dir);
    if (run.status != 0) fatal("skev-bundle on " + w.title + " failed in a timed run");
    bundle_times.push_back(run.seconds);
  };
  const auto time_bundle_floor = [&] {
    if (!r.bundle.ran) return;
    const ChildRun floor =
        run_child(once_floor_args(self, w, r.bundle.output_bytes), dir, {"floor-once.out"});
    if (floor.status != 0) fatal("the one-pass floor on " + w.title + " failed");
    bundle_floor_times.push_back(floor.seconds);
  };
  const std::function<void()> programs[] = {time_skev, time_floor, time_report, time_bundle,
                                            time_bundle_floor};
  if (order == RunOrder::kAlternate) {
    for (int i = 0; i < runs; ++i) {
      for (const auto& time_one : programs)
        time_one();
    }
  } else {
    for (const auto& time_one : programs) {
      // A first run, not counted, follows the other programs' runs and
      // takes its memory cold.
      time_one();
      for (int i = 0; i < runs; ++i)
        time_one();
    }
    for (auto* times :
         {&skev_times, &floor_times, &report_times, &bundle_times, &bundle_floor_times}) {
      if (!times->empty()) times->erase(times->begin());
    }
  }
  r.skev = median(skev_times);
  r.floor = median(floor_times);
  if (r.report.ran) r.report.seconds = median(report_times);
  if (r.bundle.ran) {
    r.bundle.seconds = median(bundle_times);
    r.bundle.floor = median(bundle_floor_times);
  }

  // Did skev move exactly the bytes of the plan, with the pass count
  // derived from the chain depth? (The loader's own reads are taken off.)
  static const Observed idle = observe_child({options.skev}, root);
  if (first.have_io && idle.have_io) {
    const std::uint64_t read = first.rchar - idle.rchar;
    r.io_ok = read == w.bytes_read() && first.wchar == w.bytes_written();
    char text[256];
    std::snprintf(text, sizeof text,
                  "read %" PRIu64 " bytes in %" PRIu64 " calls, wrote %" PRIu64 " in %" PRIu64
                  " calls; plan: read %" PRIu64 ", write %" PRIu64 ": %s",
                  read, first.syscr, first.wchar, first.syscw, w.bytes_read(), w.bytes_written(),
                  r.io_ok ? "equal" : "DIFFERENT");
    r.io_check = text;
  } else {
    r.io_check = "bytes moved not checked: /proc/PID/io could not be read at the exit stop";
  }
  const auto show = [](const char* what, const std::vector<double>& times) {
    if (times.empty()) return;
    std::printf("  %s runs (ms):", what);
    for (const double t : times)
      std::printf(" %.1f", t * 1e3);
    std::printf("\n");
  };
  std::printf("  skev %s\n", r.io_check.c_str());
  show("skev", skev_times);
  show("floor", floor_times);
  show("skev-report", report_times);
  show("skev-bundle", bundle_times);
  show("one-pass floor", bundle_floor_times);
  if (!r.bundle.refusal.empty()) {
    std::printf("  skev-bundle cannot take this workload (%s): left out\n",
                r.bundle.refusal.c_str());
  }

  if (w.compare_straightforward && !options.straightforward.empty() && !quiet) {
    std::printf("  running skev-straightforward once ...\n");
    const ChildRun s = run_skev(options.straightforward, w, dir);
    r.straightforward = s.seconds;
    std::printf("  straightforward: %.2f s\n", s.seconds);
  }
  return r;
}

std::string rss_text(const std::optional<long>& kib) {
  char text[32] = "n/a";
  if (kib) std::snprintf(text, sizeof text, "%.2f", mib_of_kib(*kib));
  return text;
}

void print_tables(const std::vector<Result>& results, const std::vector<Result>& scaling,
                  const Options& options) {
  std::printf("\n%-10s %10s %10s %6s %9s %17s %9s\n", "workload", "skev ms", "floor ms", "ratio",
              "RSS MiB", "straightforward s", "speed-up");
  for (const Result& r : results) {
    char plain[32] = "-", speedup[32] = "-";
    if (r.straightforward) {
      std::snprintf(plain, sizeof plain, "%.2f", *r.straightforward);
      std::snprintf(speedup, sizeof speedup, "%.0fx", *r.straightforward / r.skev);
    }
    std::printf("%-10s %10.1f %10.1f %6.2f %9s %17s %9s\n", r.w->title.c_str(), r.skev * 1e3,
                r.floor * 1e3, r.skev / r.floor, rss_text(r.rss_kib).c_str(), plain, speedup);
  }
  std::printf(
      "(medians of %d runs; floor: the same reads and writes in %zu KiB calls, as a child "
      "process like skev)\n",
      options.runs, kFloorChunk / 1024);

  if (!options.report.empty()) {
    std::printf("\n%-10s %10s %10s %6s %9s %9s\n", "workload", "report ms", "skev ms", "ratio",
                "RSS MiB", "input MiB");
    for (const Result& r : results) {
      std::printf("%-10s %10.1f %10.1f %6.2f %9s %9.2f\n", r.w->title.c_str(),
                  r.report.seconds * 1e3, r.skev * 1e3, r.report.seconds / r.skev,
                  rss_text(r.report.rss_kib).c_str(), mib(r.w->scene_bytes + r.w->include_bytes));
    }
  }
  if (!options.bundle.empty()) {
    std::printf("\n%-10s %10s %10s %6s %9s %9s %10s\n", "workload", "bundle ms", "floor ms",
                "ratio", "RSS MiB", "input MiB", "output MiB");
    for (const Result& r : results) {
      if (!r.bundle.ran) {
        std::printf("%-10s   (cannot take it: %s)\n", r.w->title.c_str(), r.bundle.refusal.c_str());
        continue;
      }
      std::printf("%-10s %10.1f %10.1f %6.2f %9s %9.2f %10.2f\n", r.w->title.c_str(),
                  r.bundle.seconds * 1e3, r.bundle.floor * 1e3, r.bundle.seconds / r.bundle.floor,
                  rss_text(r.bundle.rss_kib).c_str(), mib(r.w->scene_bytes + r.w->include_bytes),
                  mib(r.bundle.output_bytes));
    }
    std::printf("(floor: reading the inputs once and writing the output once, in %zu KiB calls)\n",
                kFloorChunk / 1024);
  }
  if (!scaling.empty()) {
    std::printf(
        "\nScaling, the big mesh at 1, 2 and 4 times its vertex lines (medians of %d runs):\n",
        scaling_runs(options));
    std::printf("%-15s %9s %9s %8s %9s %9s %9s %9s %9s\n", "workload", "input MiB", "skev ms",
                "per x1", "skev RSS", "report ms", "rep. RSS", "bundle ms", "bund. RSS");
    for (const Result& r : scaling) {
      char report_ms[32] = "-", bundle_ms[32] = "-";
      if (r.report.ran) std::snprintf(report_ms, sizeof report_ms, "%.1f", r.report.seconds * 1e3);
      if (r.bundle.ran) std::snprintf(bundle_ms, sizeof bundle_ms, "%.1f", r.bundle.seconds * 1e3);
      const double factor = static_cast<double>(r.w->include_bytes) /
                            static_cast<double>(scaling.front().w->include_bytes);
      std::printf("%-15s %9.1f %9.1f %8.2f %9s %9s %9s %9s %9s\n", r.w->title.c_str(),
                  mib(r.w->scene_bytes + r.w->include_bytes), r.skev * 1e3,
                  r.skev / (factor * scaling.front().skev), rss_text(r.rss_kib).c_str(), report_ms,
                  rss_text(r.report.rss_kib).c_str(), bundle_ms,
                  rss_text(r.bundle.rss_kib).c_str());
    }
    std::printf("(per x1: time over the x1 time times the size factor; 1.00 is exactly linear)\n");
  }
}

// The targets; false when any is missed.
bool print_targets(const std::vector<Result>& results, const std::vector<Result>& scaling) {
  std::printf("\nTargets:\n");
  bool all_met = true;
  const auto report = [&](bool met, const char* format, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    std::printf("  [%s] %s\n", met ? "met" : "MISSED", text);
    all_met = all_met && met;
  };
  const auto skipped = [](const char* format, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    std::printf("  [skipped] %s\n", text);
  };
  // The companions' memory is held to a multiple of their input, but never
  // below what skev itself may take: a process and its buffers need a few
  // MiB whatever the size of a small workload.
  const auto allowance_kib = [](double multiple, std::uint64_t input) {
    return std::max(16.0 * 1024.0, multiple * static_cast<double>(input) / 1024.0);
  };
  long smallest_rss = 0, largest_rss = 0;
  for (const Result& r : results) {
    const char* title = r.w->title.c_str();
    const double ratio = r.skev / r.floor;
    report(ratio <= 1.5, "%s: skev at most 1.5x the floor (%.2fx; goal 1.25x: %s)", title, ratio,
           ratio <= 1.25 ? "met" : "not yet");
    if (r.rss_kib) {
      report(*r.rss_kib <= 16 * 1024, "%s: peak RSS at most 16 MiB (%.2f MiB)", title,
             mib_of_kib(*r.rss_kib));
      smallest_rss = smallest_rss == 0 ? *r.rss_kib : std::min(smallest_rss, *r.rss_kib);
      largest_rss = std::max(largest_rss, *r.rss_kib);
    } else {
      skipped("%s: peak RSS not measured (ptrace refused here)", title);
    }
    if (r.w->compare_straightforward) {
      if (r.straightforward) {
        report(*r.straightforward >= 100 * r.skev,
               "%s: at least 100x faster than straightforward (%.0fx)", title,
               *r.straightforward / r.skev);
      } else {
        skipped("%s: speed-up not measured (no --straightforward binary)", title);
      }
    }
    if (!r.io_ok) report(false, "%s: skev moved other bytes than the plan", title);
    const std::uint64_t input = r.w->scene_bytes + r.w->include_bytes;
    if (r.report.ran) {
      report(r.report.seconds <= 3 * r.skev, "%s: skev-report at most 3x skev's time (%.2fx)",
             title, r.report.seconds / r.skev);
      if (r.report.rss_kib) {
        report(static_cast<double>(*r.report.rss_kib) <= allowance_kib(2, input),
               "%s: skev-report's peak RSS at most twice its input, or 16 MiB (%.2f MiB for "
               "%.2f MiB)",
               title, mib_of_kib(*r.report.rss_kib), mib(input));
      }
    }
    if (r.bundle.ran) {
      report(r.bundle.seconds <= 2 * r.bundle.floor, "%s: skev-bundle at most 2x its floor (%.2fx)",
             title, r.bundle.seconds / r.bundle.floor);
      if (r.bundle.rss_kib) {
        report(static_cast<double>(*r.bundle.rss_kib) <= allowance_kib(3, input),
               "%s: skev-bundle's peak RSS at most three times its input, or 16 MiB (%.2f MiB "
               "for %.2f MiB)",
               title, mib_of_kib(*r.bundle.rss_kib), mib(input));
      }
    } else if (!r.bundle.refusal.empty()) {
      skipped("%s: skev-bundle cannot take this workload", title);
    }
  }
  if (largest_rss > 0 && results.size() > 1) {
    report(largest_rss - smallest_rss <= 1024,
           "peak RSS does not grow with the files (spread %.2f MiB over all workloads, at most "
           "1 MiB)",
           mib_of_kib(largest_rss - smallest_rss));
  }
  if (scaling.size() > 1) {
    // Time may grow less than the size (the fixed costs stay), never more
    // than linearly; a quarter over is left for the machine's noise.
    const Result& one = scaling.front();
    long low = 0, high = 0;
    for (std::size_t i = 1; i < scaling.size(); ++i) {
      const Result& r = scaling[i];
      const double factor =
          static_cast<double>(r.w->include_bytes) / static_cast<double>(one.w->include_bytes);
      report(r.skev <= 1.25 * factor * one.skev, "%s: skev's time at most linear (%.2f of linear)",
             r.w->title.c_str(), r.skev / (factor * one.skev));
      const auto companion = [&](const char* program, const auto& at_one, const auto& at_r) {
        if (!at_one.ran || !at_r.ran) return;
        report(at_r.seconds <= 1.25 * factor * at_one.seconds,
               "%s: %s's time at most linear (%.2f of linear)", r.w->title.c_str(), program,
               at_r.seconds / (factor * at_one.seconds));
        if (at_one.rss_kib && at_r.rss_kib) {
          report(static_cast<double>(*at_r.rss_kib) <= 1.25 * factor * *at_one.rss_kib,
                 "%s: %s's peak RSS at most linear (%.2f of linear)", r.w->title.c_str(), program,
                 static_cast<double>(*at_r.rss_kib) / (factor * *at_one.rss_kib));
        }
      };
      companion("skev-report", one.report, r.report);
      companion("skev-bundle", one.bundle, r.bundle);
    }
    for (const Result& r : scaling) {
      if (!r.rss_kib) continue;
      low = low == 0 ? *r.rss_kib : std::min(low, *r.rss_kib);
      high = std::max(high, *r.rss_kib);
    }
    if (high > 0) {
      report(high - low <= 1024, "scaling: skev's peak RSS flat (spread %.2f MiB, at most 1 MiB)",
             mib_of_kib(high - low));
    }
  }
  std::printf(all_met ? "All targets met.\n" : "Some targets missed.\n");
  return all_met;
}

int run(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--floor") == 0) {
    if (argc == 3) kFloorChunk = std::strtoull(argv[2], nullptr, 10) * 1024;
    return run_floor();
  }
  if (argc >= 3 && std::strcmp(argv[1], "--floor-once") == 0) {
    return run_once_floor(std::strtoull(argv[2], nullptr, 10),
                          std::vector<std::string>(argv + 3, argv + argc));
  }
  const Options options = parse_options(argc, argv);
  const std::string self = fs::canonical("/proc/self/exe").string();
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  fs::create_directories(options.scratch);

  std::vector<Workload> workloads;
  if (!options.layout_only)
    std::printf("Generating workloads in %s ...\n", options.scratch.c_str());
  using Maker = Workload (*)(const fs::path&);
  const std::pair<const char*, Maker> makers[] = {
      {"big-scene", big_scene}, {"big-mesh", big_mesh}, {"typical", typical}};
  for (const auto& [dir, make] : makers) {
    if (options.only.empty() || options.only == dir) workloads.push_back(make(options.scratch));
  }
  const bool scale = options.only.empty() || options.only == "scaling";
  if (workloads.empty() && !scale) fatal("no workload named " + options.only);
  if (options.layout_only) {
    for (const Workload& w : workloads)
      std::printf("%s\t%s\tnone.inc\n", (options.scratch / w.dir).c_str(), w.scene.c_str());
    return 0;
  }

  std::vector<Result> results;
  for (const Workload& w : workloads)
    results.push_back(
        measure(options, self, w, options.scratch, false, options.runs, RunOrder::kAlternate));

  // The scaling row: the big mesh at one, two and four times its size, each
  // generated, measured and removed in turn.
  std::vector<Workload> scaled;
  std::vector<Result> scaling;
  if (scale) {
    scaled.reserve(3);
    for (const int factor : {1, 2, 4}) {
      std::printf("\nGenerating the big mesh at %d times its size ...\n", factor);
      scaled.push_back(scaled_mesh(options.scratch, factor));
      scaling.push_back(measure(options, self, scaled.back(), options.scratch, true,
                                scaling_runs(options), RunOrder::kGrouped));
      fs::remove_all(options.scratch / scaled.back().dir);
    }
  }

  print_tables(results, scaling, options);
  print_targets(results, scaling);
  return 0;
}

}  // namespace
}  // namespace skev_bench

int main(int argc, char** argv) {
  return skev_bench::run(argc, argv);
}
