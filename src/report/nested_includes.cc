/*
 * Follows the #include lines inside the listed include files, reports on them and gathers the
 * names they bring in. run() walks the listed files and puts each #include into the first case
 * that fits: kept, computed, listed by the scene, inside a macro, found or not found. Only a found
 * file is opened, by read_nested(), which records its definitions and calls itself for the
 * includes inside it. Both fill the same result_, and read_ lasts for the whole run, so the first
 * definition of a name stays and a path already read is not read again.
 */
#include "report/nested_includes.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "failure/run_failure.h"
#include "host/native_host.h"
#include "report/finding_text.h"
#include "report/source_file.h"
#include "scan/include_list.h"

namespace skev::report {
namespace {

// A nested file is read as the renderer reads it (any line end ends a line),
// not through skev's channel: skev never reads it, and only its definitions
// matter.
std::optional<SourceFile> read_plain(const std::string& path) {
  // Binary mode keeps carriage returns as they are, since the loop below splits lines itself.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string all = bytes.str();
  SourceFile file;
  file.path = path;
  file.reserve(all.size());
  std::size_t start = 0;
  // The index runs one past the last byte so that a final line without a line end is added too.
  for (std::size_t i = 0; i <= all.size(); ++i) {
    if (i == all.size() || all[i] == '\n' || all[i] == '\r') {
      // At the end of the data only a line with text is added: "a\n" gives one line, "a\nb" two.
      if (i < all.size() || start < i) file.add_line(TextView(all).substr(start, i - start));
      // A carriage return with a line feed is one line end. The step over the line feed must come
      // before start is set: in "a\r\nb" start becomes 3, the index of 'b', instead of 2, which
      // would add an empty line and shift the numbering.
      if (i + 1 < all.size() && all[i] == '\r' && all[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  file.find_quiet_runs();
  return file;
}

// The first of `directories` that holds a file of that name, matched as skev
// matches names.
std::optional<std::string> find_file(TextView name, const std::vector<std::string>& directories) {
  for (const std::string& directory : directories) {
    // The try block is inside the loop, so a name that fails in one directory is still looked for
    // in the next.
    try {
      const std::string path = resolve_name_in(name, directory).path;
      // With an error code, a path that cannot be examined counts as no regular file instead of
      // raising an exception.
      std::error_code error;
      if (std::filesystem::is_regular_file(path, error)) return path;
    } catch (const RunFailure&) {
      // A name this system cannot take is found nowhere.
    }
  }
  return std::nullopt;
}

// The name of an "#include" directive whose string token is at `quote`: the
// text up to the next quote.
std::optional<Text> string_at(TextView line, std::size_t quote) {
  // In '#include "a.inc"' the quotes are at 9 and 15, so 15 - 9 - 1 = 5 characters are taken.
  // Without a closing quote there is no name.
  const std::size_t close = line.find('"', quote + 1);
  if (close == TextView::npos) return std::nullopt;
  return Text(line.substr(quote + 1, close - quote - 1));
}

class NestedReader {
 public:
  // Keeps references only, so the three arguments must outlive the reader.
  NestedReader(const Analysis& analysis, const LineIndex& index, const Options& options)
      : analysis_(analysis), index_(index), options_(options) {}
  NestedIncludes run();

 private:
  void read_nested(const std::string& path, const Text& name, Place included_at, int depth);

  const Analysis& analysis_;
  const LineIndex& index_;
  const Options& options_;
  NestedIncludes result_;
  std::set<std::string> read_;  // nested files already read
};

// What a nested file, and the files it includes in turn, define. A chain is
// followed eight deep at most, and a file is read once, so that files that
// include each other end.
void NestedReader::read_nested(const std::string& path, const Text& name, Place included_at,
                               int depth) {
  // The depth is tested first, so a path refused for depth is not marked as read and can still be
  // reached later by a shorter chain. insert() marks the path before the file is opened, which is
  // what stops a file that includes itself.
  if (depth > 8 || !read_.insert(path).second) return;
  const std::optional<SourceFile> file = read_plain(path);
  if (!file) return;
  DirectiveStack open;
  for_each_code_line(*file, [&](int, TextView line, TextView, const std::vector<Token>& tokens) {
    // A line's definitions are taken before the loop below steps the stack over its tokens, so
    // in_macro() tells the state at the start of the line. A #local in a macro body is gone once
    // the macro ends and provides nothing to the scene.
    for (const auto& [kind, index] : definitions_in(tokens).made) {
      if (kind == DefinitionKind::kLocal && open.in_macro()) continue;
      // name and included_at are handed down unchanged through the recursion, so even a name
      // defined several files deep is traced to the #include in the listed file that led there.
      result_.defined.try_emplace(Text(tokens[index].text),
                                  NestedDefinition{name, included_at, kind});
    }
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      const Token& token = tokens[i];
      // step() stands first in the test so that the stack sees each token and in_macro() stays
      // right.
      if (open.step(token) || token.kind != Token::kDirective) continue;
      if (token.text == "include" && !open.in_macro() && i + 1 < tokens.size() &&
          tokens[i + 1].kind == Token::kString) {
        if (std::optional<Text> inner = string_at(line, tokens[i + 1].position)) {
          std::vector<std::string> directories{directory_of(path)};
          directories.insert(directories.end(), options_.library.begin(), options_.library.end());
          // The inner file is read at the point of its #include, so its definitions rank ahead of
          // those on later lines. One that is not found is passed over without a finding.
          if (std::optional<std::string> found = find_file(*inner, directories))
            read_nested(*found, name, included_at, depth + 1);
        }
      }
    }
  });
}

NestedIncludes NestedReader::run() {
  // Filled before the main loop, so that an include the scene lists further down counts as listed
  // too.
  std::set<Text> listed;
  for (std::size_t f = 1; f < analysis_.files.size(); ++f)
    listed.insert(analysis_.files[f].name);
  std::set<std::string> done;  // a file listed twice is looked at once
  const std::string here = current_directory();
  std::vector<Finding>& warnings = result_.findings.warnings;
  std::vector<Finding>& notes = result_.findings.notes;
  for (std::size_t f = 1; f < analysis_.files.size(); ++f) {
    const SourceFile& file = analysis_.files[f];
    if (!done.insert(file.path).second) continue;
    DirectiveStack open;
    for_each_code_line(file, [&](int number, TextView line, TextView,
                                 const std::vector<Token>& tokens) {
      const Place at{static_cast<int>(f), number};
      for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        if (open.step(token) || token.kind != Token::kDirective || token.text != "include")
          continue;
        const int column = static_cast<int>(token.position);
        const bool named = i + 1 < tokens.size() && tokens[i + 1].kind == Token::kString;
        std::optional<Text> name;
        if (named) name = string_at(line, tokens[i + 1].position);
        const Text shown = name ? *name : Text("(a name computed when the renderer runs)");
        // Lines count from 1 and the kept flags from 0. This case comes before the others because
        // a kept line reaches the pruned include whatever its name is, even a computed one; shown
        // then holds the placeholder text.
        if (index_.kept[f][number - 1]) {
          add_finding(warnings, at, column, "include-kept", shown,
                      "the pruned include keeps this #include",
                      "it stands in a kept block, so the pruned include will include " +
                          in_quotes(shown) + " itself",
                      keep_as_include(analysis_, static_cast<int>(f)) +
                          ", or move the #include out of the block");
          continue;
        }
        if (!name) {
          add_finding(notes, at, column, "include-computed", shown,
                      "an #include whose name is computed", "skev does not follow it",
                      "#include the file it names in the scene if the scene uses what it declares");
          continue;
        }
        // The written name is brought to its normal form for the comparison, while the messages
        // show it as written.
        if (listed.count(normal_include_name(*name))) {
          add_finding(notes, at, column, "include-listed", *name,
                      "an include file's own #include of " + in_quotes(*name),
                      "skev leaves it out, but the scene lists " + in_quotes(*name) +
                          " too, so its declarations are catalogued",
                      "nothing to do");
          continue;
        }
        // The file is not opened here, so the names it defines do not enter the result through
        // this line.
        if (open.in_macro()) {
          add_finding(
              notes, at, column, "include-in-macro", *name, "an #include inside a macro",
              "skev leaves it out with the macro",
              "#include " + in_quotes(*name) + " in the scene if the scene calls the macro");
          continue;
        }
        // Look for it where the renderer would: beside the including file,
        // in the current directory, then in the library directories given.
        std::vector<std::string> directories{directory_of(file.path), here};
        directories.insert(directories.end(), options_.library.begin(), options_.library.end());
        const std::optional<std::string> found = find_file(*name, directories);
        if (found) {
          // Returns at once if an earlier include already led to the same path; the note is added
          // all the same, since it concerns this line.
          read_nested(*found, *name, at, 0);
          add_finding(notes, at, column, "include-nested", *name,
                      "an include file's own #include of " + in_quotes(*name),
                      "skev does not read an include file's own #include lines; what " +
                          in_quotes(*name) + " declares is missing unless the scene lists it",
                      "#include \"" + std::string(*name) +
                          "\" in the scene if the scene uses what it declares");
        } else {
          // A warning rather than a note, because nothing can be said about the names this file
          // would define.
          add_finding(warnings, at, column, "include-unread", *name,
                      "an include file's own #include of " + in_quotes(*name) + ", not found",
                      "skev does not read an include file's own #include lines, and " +
                          in_quotes(*name) +
                          " is not here to be checked: the pruned include lacks whatever it "
                          "declares",
                      "#include \"" + std::string(*name) +
                          "\" in the scene, or give its directory with --library to check it");
        }
      }
    });
  }
  // Empties result_, so run() serves for one call per reader.
  return std::move(result_);
}

}  // namespace

NestedIncludes follow_nested_includes(const Analysis& analysis, const LineIndex& index,
                                      const Options& options) {
  return NestedReader(analysis, index, options).run();
}

}  // namespace skev::report
