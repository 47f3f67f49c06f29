// POV-Ray's own sample scenes as a corpus: every scene that names an existing
// include becomes a case (the scene and the includes it names, from the
// scene's directory or the standard include directory, converted to CR LF).
// skev must end normally with a silent console, write only the include
// files' own lines in their order, write the same bytes when run again, and
// skev-report must keep exactly what skeved.inc holds. The render check in
// tools/ lays cases out by the same rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "report/analysis.h"
#include "report/json_schema.h"
#include "report/report_command.h"
#include "report/report_host.h"
#include "run/run_state.h"
#include "scan/include_list.h"
#include "test_support.h"
#include "text/text.h"

namespace skev::report {
namespace {

namespace fs = std::filesystem;
using skev::testing::read_bytes;
using skev::testing::run_binary;
using skev::testing::ScratchDir;
using skev::testing::write_bytes;

const fs::path kRoot = "/usr/share/povray-3.7";
constexpr char kArgument[] = "SKEVED.INC";

std::string to_crlf(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 16);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) out += '\r';
    out += bytes[i];
  }
  return out;
}

std::vector<std::string> crlf_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) break;
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  if (start < bytes.size()) lines.push_back(bytes.substr(start));
  return lines;
}

// An entry of `directory` for `name`: spelt exactly first, else the first
// that matches ignoring letter case, in byte order.
std::optional<fs::path> find_entry(const fs::path& directory, const std::string& name) {
  if (name.find_first_of("/\\") != std::string::npos) return std::nullopt;
  std::vector<std::string> entries;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(directory, error))
    if (entry.is_regular_file()) entries.push_back(entry.path().filename().string());
  std::sort(entries.begin(), entries.end());
  const auto lower = [](std::string text) {
    for (char& c : text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return text;
  };
  if (std::find(entries.begin(), entries.end(), name) != entries.end()) return directory / name;
  for (const std::string& entry : entries)
    if (lower(entry) == lower(name)) return directory / entry;
  return std::nullopt;
}

struct CorpusCase {
  std::string id;
  fs::path scene;
  std::string scene_bytes;                              // CR LF
  std::vector<std::pair<std::string, fs::path>> files;  // name in the case, source
  std::vector<std::string> listed;                      // the include list, in order
  std::string argument;
};

// Lays out nothing yet: finds the scenes and what each case holds.
std::vector<CorpusCase> find_cases(int& not_cases) {
  std::vector<fs::path> scenes;
  for (const auto& entry : fs::recursive_directory_iterator(
           kRoot / "scenes", fs::directory_options::follow_directory_symlink)) {
    std::string extension = entry.path().extension().string();
    for (char& c : extension)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (entry.is_regular_file() && extension == ".pov") scenes.push_back(entry.path());
  }
  std::sort(scenes.begin(), scenes.end());
  std::vector<CorpusCase> cases;
  not_cases = 0;
  for (const fs::path& scene : scenes) {
    CorpusCase c;
    c.id = fs::relative(scene, kRoot / "scenes").string();
    c.scene = scene;
    c.scene_bytes = to_crlf(read_bytes(scene.string()).value_or(""));
    std::vector<std::string> names, missing;
    std::map<std::string, fs::path> found;
    for (const std::string& line : crlf_lines(c.scene_bytes)) {
      const Position p = find_from(1, line, "#include");
      if (p == 0) continue;
      const std::optional<Text> name = include_name_of(line, p);
      if (!name) continue;
      names.push_back(*name);
      if (found.count(*name) || std::count(missing.begin(), missing.end(), *name)) continue;
      std::optional<fs::path> source = find_entry(scene.parent_path(), *name);
      if (!source) source = find_entry(kRoot / "include", *name);
      if (source) {
        found[*name] = *source;
      } else {
        missing.push_back(*name);
      }
    }
    if (found.empty()) continue;
    // Includes that are not there are left out through the include argument.
    c.argument.clear();
    for (const std::string& name : missing)
      c.argument += name + "+";
    c.argument += kArgument;
    bool usable = c.argument.find(' ') == std::string::npos;
    for (const auto& [name, source] : found)
      usable = usable && c.argument.find(name) == std::string::npos;
    if (!usable) {
      ++not_cases;
      continue;
    }
    for (const std::string& name : names)
      if (found.count(name)) c.listed.push_back(name);
    std::set<std::string> copied;
    for (const auto& [name, source] : found)
      if (copied.insert(source.filename().string()).second)
        c.files.push_back({source.filename().string(), source});
    cases.push_back(std::move(c));
  }
  return cases;
}

// The lines of the listed includes, in list order, as the case holds them.
std::vector<std::string> listed_lines(const CorpusCase& c) {
  std::vector<std::string> lines;
  for (const std::string& name : c.listed) {
    for (const auto& [file, source] : c.files) {
      if (upper_case(file) != name) continue;
      for (std::string& line : crlf_lines(to_crlf(read_bytes(source.string()).value_or(""))))
        lines.push_back(std::move(line));
      break;
    }
  }
  return lines;
}

bool is_subsequence(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  std::size_t at = 0;
  for (const std::string& line : part) {
    while (at < whole.size() && whole[at] != line)
      ++at;
    if (at == whole.size()) return false;
    ++at;
  }
  return true;
}

// The cases are dealt out to shards by index, so that CTest can run the
// shards side by side; together they cover every case.
constexpr int kShards = 16;

class Corpus : public ::testing::TestWithParam<int> {};

TEST_P(Corpus, EverySampleScene) {
  if (!fs::is_directory(kRoot / "scenes") || !fs::is_directory(kRoot / "include")) {
    if (std::getenv("SKEV_CORPUS_REQUIRED") != nullptr)
      FAIL() << "POV-Ray's sample scenes are not installed in " << kRoot;
    GTEST_SKIP() << "POV-Ray's sample scenes are not installed (apt-get install povray "
                    "povray-includes povray-examples)";
  }
  int not_cases = 0;
  const std::vector<CorpusCase> cases = find_cases(not_cases);
  ASSERT_GE(cases.size(), 100u) << "far fewer sample scenes than POV-Ray 3.7 ships";

  const int shard = GetParam();
  const skev::testing::Json schema = skev::testing::documented_schema();
  int table_full = 0, with_declarations = 0, kept_total = 0, in_shard = 0;
  for (const CorpusCase& c : cases) {
    if ((&c - cases.data()) % kShards != shard) continue;
    ++in_shard;
    SCOPED_TRACE(c.id);
    ScratchDir dir;
    const std::string scene_name = c.scene.filename().string();
    write_bytes(scene_name, c.scene_bytes);
    for (const auto& [name, source] : c.files)
      write_bytes(name, to_crlf(read_bytes(source.string()).value_or("")));

    const auto first = run_binary({scene_name, c.argument});
    ReportHost host({scene_name, c.argument});
    RunState state(host);
    state.pov_argument = upper_case(scene_name);
    state.inc_argument = c.argument;
    if (first.status == 255 && first.console.find("Error 09 occurred") != std::string::npos) {
      // More than skev's tables hold: the documented end, and the report says so.
      ++table_full;
      try {
        analyse(state, host, {});
        ADD_FAILURE() << "skev-report did not stop where skev did";
      } catch (const ReportError& error) {
        EXPECT_NE(error.message.find("error 9"), std::string::npos) << error.message;
      }
      continue;
    }
    EXPECT_EQ(first.status, 0) << first.console;
    EXPECT_EQ(first.console, "");
    const std::optional<std::string> written = read_bytes("skeved.inc");
    if (!written) {
      ADD_FAILURE() << "no skeved.inc";
      continue;
    }
    const std::vector<std::string> output = crlf_lines(*written);
    EXPECT_TRUE(is_subsequence(output, listed_lines(c)))
        << "skeved.inc holds lines that are not the include files' own, in their order";

    const auto second = run_binary({scene_name, c.argument});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(read_bytes("skeved.inc"), written) << "a second run wrote other bytes";

    std::remove("skeved.inc");
    Analysis analysis;
    try {
      analysis = analyse(state, host, {});
    } catch (const ReportError& error) {
      ADD_FAILURE() << error.message;
      continue;
    }
    std::string kept;
    for (const Place& place : analysis.output)
      kept += std::string(analysis.files[place.file].line(place.line)) + "\r\n";
    EXPECT_EQ(kept, *written) << "skev-report's kept set is not skeved.inc";
    // And, declaration by declaration, the kept ones are skeved.inc's.
    std::vector<std::string> declared, reported;
    for (const std::string& line : output)
      if (line.find("#declare") != std::string::npos) declared.push_back(line);
    for (const Declaration& declaration : analysis.declarations)
      if (declaration.kept)
        reported.push_back(
            std::string(analysis.files[declaration.at.file].line(declaration.at.line)));
    EXPECT_EQ(reported, declared);
    EXPECT_FALSE(read_bytes("skeved.inc").has_value()) << "skev-report wrote a file";

    // The JSON document follows the schema that the manual documents.
    const CommandResult json = run_report({"--json", scene_name, c.argument});
    EXPECT_EQ(json.status, kReportSuccess) << json.err;
    std::string json_error;
    const std::optional<skev::testing::Json> document =
        skev::testing::parse_json(json.out, json_error);
    if (!document) {
      ADD_FAILURE() << json_error;
    } else {
      for (const std::string& problem : skev::testing::schema_errors(*document, schema))
        ADD_FAILURE() << problem;
    }
    // Every diagnostic names a file that opens, at a line it has.
    const CommandResult text = run_report({scene_name, c.argument});
    EXPECT_EQ(text.status, kReportSuccess) << text.err;
    for (const Diagnostic& diagnostic : analysis.diagnostics) {
      const Finding& first = analysis.finding_of(diagnostic, 0);
      if (first.at.file < 0) continue;
      const SourceFile& file = analysis.files[first.at.file];
      EXPECT_TRUE(fs::is_regular_file(file.shown)) << file.shown;
      EXPECT_NE(text.out.find(file.shown + ":" + std::to_string(first.at.line) + ":"),
                std::string::npos)
          << file.shown;
    }

    // The built command on a sample of the cases: the analysis above is its.
    if (&c - cases.data() <= 8 || (&c - cases.data()) % 16 == 0) {
      const auto report = run_binary(SKEV_REPORT_BINARY, {scene_name, c.argument});
      EXPECT_EQ(report.status, 0);
      EXPECT_NE(report.console.find("\nSummary\n"), std::string::npos);
      EXPECT_EQ(report.console.find('\r'), std::string::npos);
    }

    if (!analysis.declarations.empty()) ++with_declarations;
    kept_total += static_cast<int>(reported.size());
  }
  std::cout << "corpus shard " << shard << " of " << kShards << ": " << in_shard << " of "
            << cases.size() << " cases (" << not_cases
            << " scenes left out: a missing include the include argument cannot name), "
            << table_full << " ending with error 9, " << with_declarations << " with declarations, "
            << kept_total << " kept declarations\n";
  RecordProperty("cases", in_shard);
  RecordProperty("error9", table_full);
}

INSTANTIATE_TEST_SUITE_P(Shards, Corpus, ::testing::Range(0, kShards));

}  // namespace
}  // namespace skev::report
