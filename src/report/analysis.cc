#include "report/analysis.h"

#include <functional>
#include <iterator>
#include <map>
#include <tuple>
#include <unordered_set>

#include "host/pieces.h"
#include "report/checks.h"
#include "report/definitions.h"
#include "report/nested_includes.h"
#include "report/replay.h"

namespace skev::report {

void Findings::append(Findings&& more) {
  warnings.insert(warnings.end(), std::make_move_iterator(more.warnings.begin()),
                  std::make_move_iterator(more.warnings.end()));
  notes.insert(notes.end(), std::make_move_iterator(more.notes.begin()),
               std::make_move_iterator(more.notes.end()));
}

namespace {

Totals count_totals(const Analysis& analysis) {
  Totals totals;
  for (std::size_t f = 1; f < analysis.files.size(); ++f) {
    const SourceFile& file = analysis.files[f];
    totals.lines += file.line_count();
    totals.bytes += file.size() + 2 * static_cast<std::int64_t>(file.line_count());
  }
  // A run of lines that follow each other in a file is one stretch of its
  // bytes, line ends and all.
  const std::vector<Place>& output = analysis.output;
  for (std::size_t i = 0; i < output.size();) {
    std::size_t j = i;
    while (j + 1 < output.size() && output[j + 1].file == output[i].file &&
           output[j + 1].line == output[j].line + 1)
      ++j;
    const SourceFile& file = analysis.files[output[i].file];
    totals.kept_lines += static_cast<std::int64_t>(j - i + 1);
    totals.kept_bytes +=
        static_cast<std::int64_t>(file.end_offset(output[j].line) - file.offset(output[i].line));
    i = j + 1;
  }
  return totals;
}

// Findings of one kind about one file become one diagnostic: a scene
// fragment kept as an include can hold dozens of statements, and one
// diagnostic with their places says it once.
std::vector<Diagnostic> group(const Analysis& analysis) {
  std::vector<Diagnostic> diagnostics;
  const auto add = [&](const std::vector<Finding>& list, bool warning) {
    std::map<std::tuple<std::string, std::string>, std::size_t> at;  // (path, kind): diagnostic
    for (std::size_t i = 0; i < list.size(); ++i) {
      const Finding& finding = list[i];
      const std::string path =
          finding.at.file >= 0 ? analysis.files[finding.at.file].path : finding.path;
      auto [entry, fresh] = at.try_emplace({path, finding.kind}, diagnostics.size());
      if (fresh) diagnostics.push_back({warning, {}});
      diagnostics[entry->second].findings.push_back(static_cast<int>(i));
    }
  };
  add(analysis.warnings, true);
  add(analysis.notes, false);
  return diagnostics;
}

}  // namespace

Analysis analyse(RunState& state, ReportHost& host, const Options& options) {
  // A big scene is read for its names beside skev's marking, for the names
  // known before it: the nested includes to follow depend on the closure.
  const SceneSplit split{options.piece_bytes, 0};
  SceneNamesAhead ahead;
  const auto beside = [&](const Analysis& read) -> std::function<void()> {
    if (read.files[kSceneFile].bytes().size() < 2 * options.piece_bytes || usable_cpus() < 2)
      return {};
    return [&read, &split, &ahead] { read_scene_names_ahead(read, split, ahead); };
  };
  Replay replay = replay_passes(state, host, false, options.piece_bytes, beside);
  Analysis& analysis = replay.analysis;
  const LineIndex& index = replay.index;

  const NestedIncludes nested = follow_nested_includes(analysis, index, options);
  std::unordered_set<TextView> nested_defined;
  for (const auto& [name, definition] : nested.defined)
    nested_defined.insert(name);
  const NameIndex names = index_names(analysis, index, nested_defined, split, &ahead);
  for (std::size_t d = 0; d < analysis.declarations.size(); ++d) {
    if (names.declared_identifier[d].empty()) continue;
    analysis.declarations[d].identifier = names.declared_identifier[d];
    analysis.declarations[d].odd_name = true;
  }

  analysis.predicted_end = predict_end();

  // The most basic first: a file skev cannot read as its lines is the cause
  // of whatever follows from it. Each check only reads what is known by
  // now, so on a big run they are made side by side; their findings are
  // then taken in this order all the same.
  const std::function<Findings()> checks[] = {
      [&] { return check_line_ends(analysis); },
      [&] { return Findings(nested.findings); },
      [&] { return check_missing_names(analysis, names, nested); },
      [&] { return check_order(analysis, index, names); },
      [&] { return check_outside_blocks(analysis, index); },
      [&] { return check_kept_blocks(analysis); },
      [&] { return check_commented_includes(analysis, names); },
      [&] { return check_predicted_end(analysis.predicted_end); },
  };
  constexpr std::size_t kChecks = std::size(checks);
  std::vector<Findings> found(kChecks);
  std::size_t bytes = 0;
  for (const SourceFile& file : analysis.files)
    bytes += file.bytes().size();
  if (bytes >= 8 * options.piece_bytes && usable_cpus() >= 2) {
    run_pieces(kChecks, [&](std::size_t k) { found[k] = checks[k](); });
  } else {
    for (std::size_t k = 0; k < kChecks; ++k)
      found[k] = checks[k]();
  }
  Findings findings;
  for (Findings& more : found)
    findings.append(std::move(more));
  analysis.warnings = std::move(findings.warnings);
  analysis.notes = std::move(findings.notes);
  analysis.diagnostics = group(analysis);
  analysis.totals = count_totals(analysis);
  return std::move(analysis);
}

}  // namespace skev::report
