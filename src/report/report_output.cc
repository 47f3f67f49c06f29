#include "report/report_output.h"

#include <algorithm>
#include <cstdio>

namespace skev::report {
namespace {

std::string place_of(const Analysis& analysis, Place at) {
  if (at.file < 0) return "-";
  return printable(analysis.files[at.file].name) + ":" + std::to_string(at.line);
}

std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string share(std::int64_t part, std::int64_t whole) {
  if (whole == 0) return "";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, " (%.1f%%)", 100.0 * static_cast<double>(part) / whole);
  return buffer;
}

void findings(std::string& out, const Analysis& analysis, const std::vector<Finding>& list,
              const char* label) {
  for (const Finding& finding : list) {
    out += "  " + place_of(analysis, finding.at) + ": " + label + " [" + finding.kind + "] " +
           printable(finding.subject) + ": " + printable(finding.message) + "\n";
    const TextView line = analysis.files[finding.at.file].line(finding.at.line);
    std::size_t begin = 0;
    while (begin < line.size() && (line[begin] == ' ' || line[begin] == '\t'))
      ++begin;
    constexpr std::size_t kWidth = 100;
    if (finding.column >= 0 && static_cast<std::size_t>(finding.column) > begin + kWidth / 2 &&
        line.size() - begin > kWidth)
      begin = static_cast<std::size_t>(finding.column) - kWidth / 2;
    const std::size_t length = std::min(kWidth, line.size() - begin);
    out += "      " + std::to_string(finding.at.line) + " | " +
           printable(TextView(line).substr(begin, length)) +
           (begin + length < line.size() ? " ..." : "") + "\n";
  }
}

// A quoted Graphviz label of the given lines.
std::string dot_label(const std::vector<std::string>& lines) {
  std::string out = "\"";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += "\\n";
    for (char c : lines[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
  }
  return out + "\"";
}

std::string node_of(int declaration) {
  std::string node(1, 'd');
  node += std::to_string(declaration);
  return node;
}

}  // namespace

std::string printable(TextView text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\t') {
      out += "\\t";
    } else if (byte < 32 || byte == 127) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
      out += buffer;
    } else {
      out += c;
    }
  }
  return out;
}

std::string report_text(const Analysis& analysis) {
  std::string out;
  out += "skev-report for " + printable(analysis.pov_argument) + " with the include argument " +
         printable(analysis.inc_argument) + "\n";

  out += "\nIncludes\n";
  int listed = 0;
  std::size_t width = 12;
  for (const IncludeDirective& directive : analysis.directives)
    width = std::max(width, printable(directive.name).size() + 2);
  for (const IncludeDirective& directive : analysis.directives) {
    if (!directive.has_name || directive.left_out) continue;
    ++listed;
    const std::string number = std::to_string(listed);
    out += "  " + padded(number, 3) + padded(printable(directive.name), width) + "from " +
           place_of(analysis, {kSceneFile, directive.line}) + "\n";
  }
  if (listed == 0) out += "  (none: the pruned include will be empty)\n";
  bool heading = false;
  for (const IncludeDirective& directive : analysis.directives) {
    if (!directive.has_name || !directive.left_out) continue;
    if (!heading) out += "  left out by the include argument:\n";
    heading = true;
    out += "     " + padded(printable(directive.name), width) + "from " +
           place_of(analysis, {kSceneFile, directive.line}) + "\n";
  }

  out += "\nDeclarations\n";
  std::size_t place_width = 0, name_width = 0;
  for (const Declaration& declaration : analysis.declarations) {
    place_width = std::max(place_width, place_of(analysis, declaration.at).size());
    name_width =
        std::max(name_width, std::min<std::size_t>(printable(declaration.name).size(), 32));
  }
  if (analysis.declarations.empty()) out += "  (none)\n";
  for (const Declaration& declaration : analysis.declarations) {
    std::string row = "  " + padded(place_of(analysis, declaration.at), place_width + 2) +
                      padded(printable(declaration.name), name_width + 2);
    if (declaration.kept) {
      row += "kept     used at " + place_of(analysis, declaration.first_use);
      if (declaration.used_by >= 0)
        row +=
            " (in the block of " + printable(analysis.declarations[declaration.used_by].name) + ")";
    } else {
      row += "dropped";
    }
    if (declaration.odd_name) row += "  [declares " + printable(declaration.identifier) + "]";
    out += row + "\n";
  }

  out += "\nWarnings\n";
  if (analysis.warnings.empty()) out += "  (none)\n";
  findings(out, analysis, analysis.warnings, "warning");
  if (!analysis.notes.empty()) {
    out += "\nNotes\n";
    findings(out, analysis, analysis.notes, "note");
  }

  int kept = 0;
  for (const Declaration& declaration : analysis.declarations)
    kept += declaration.kept ? 1 : 0;
  const int left_out = static_cast<int>(std::count_if(
      analysis.directives.begin(), analysis.directives.end(),
      [](const IncludeDirective& directive) { return directive.has_name && directive.left_out; }));
  const Totals& totals = analysis.totals;
  const int declarations = static_cast<int>(analysis.declarations.size());
  out += "\nSummary\n";
  out += "  includes       " + std::to_string(listed) + " listed, " + std::to_string(left_out) +
         " left out by the include argument\n";
  out += "  declarations   " + std::to_string(declarations) + ": " + std::to_string(kept) +
         " kept, " + std::to_string(declarations - kept) + " dropped\n";
  out += "  lines kept     " + std::to_string(totals.kept_lines) + " of " +
         std::to_string(totals.lines) + share(totals.kept_lines, totals.lines) + "\n";
  out += "  bytes kept     " + std::to_string(totals.kept_bytes) + " of " +
         std::to_string(totals.bytes) + share(totals.kept_bytes, totals.bytes) +
         ", line ends counted as CR LF\n";
  out += "  warnings       " + std::to_string(analysis.warnings.size()) + ", notes " +
         std::to_string(analysis.notes.size()) + "\n";
  return out;
}

std::string report_dot(const Analysis& analysis) {
  std::string out =
      "digraph skeved {\n  rankdir=LR;\n  node [shape=box, fontname=\"monospace\"];\n";
  out += "  scene [shape=ellipse, label=" + dot_label({printable(analysis.pov_argument)}) + "];\n";
  for (std::size_t d = 0; d < analysis.declarations.size(); ++d) {
    const Declaration& declaration = analysis.declarations[d];
    if (!declaration.kept) continue;
    out += "  " + node_of(static_cast<int>(d)) + " [label=" +
           dot_label({printable(declaration.name), place_of(analysis, declaration.at)}) + "];\n";
  }
  for (std::size_t d = 0; d < analysis.declarations.size(); ++d) {
    const Declaration& declaration = analysis.declarations[d];
    if (!declaration.kept) continue;
    std::string from = "scene";
    if (declaration.used_by >= 0) from = node_of(declaration.used_by);
    out += "  " + from + " -> " + node_of(static_cast<int>(d)) +
           " [label=" + dot_label({place_of(analysis, declaration.first_use)}) + "];\n";
  }
  out += "}\n";
  return out;
}

}  // namespace skev::report
