/*
 * Turns a finished analysis into text: compiler-style diagnostics with source excerpts, a summary,
 * a full listing, a Graphviz graph and the error line. The analysis is only read, and the results
 * are returned as strings, so the caller decides where they go. Text from the user's files passes
 * through the escaping of control bytes before it is measured, cut or padded, which keeps columns
 * in step with what is displayed. Colour is added last, around finished pieces, because its codes
 * take up bytes but no columns.
 */
#include "report/report_output.h"

#include <algorithm>
#include <cstdio>

#include "output/block_copier.h"

namespace skev::report {
namespace {

constexpr std::size_t kWidth = 80;

// The colours compilers use: bold places, magenta warnings, cyan notes, red
// errors, a green caret.
struct Paint {
  bool on;
  std::string operator()(const char* code, const std::string& text) const {
    // With colour off the text comes back unchanged, so callers paint without asking first.
    if (!on) return text;
    return std::string("\033[") + code + "m" + text + "\033[0m";
  }
};
constexpr char kBold[] = "1";
constexpr char kWarning[] = "1;35";
constexpr char kNote[] = "1;36";
constexpr char kError[] = "1;31";
constexpr char kCaret[] = "1;32";

std::string place_of(const Analysis& analysis, Place at) {
  // A negative file index means there is no place in a file to show.
  if (at.file < 0) return "-";
  return printable(analysis.files[at.file].shown) + ":" + std::to_string(at.line);
}

std::string name_of(TextView name) {
  return name.empty() ? std::string("(empty name)") : printable(name);
}

// A name for a column of the listing: a catalogued name can run to a whole
// line's worth of code, which the JSON document gives in full.
std::string short_name_of(TextView name) {
  std::string shown = name_of(name);
  // 37 bytes and three dots make 40, so a shortened name is as long as the longest one shown
  // whole.
  if (shown.size() > 40) shown = shown.substr(0, 37) + "...";
  return shown;
}

std::string padded(std::string text, std::size_t width) {
  // Pads only and never cuts: a text already at the width or past it comes back as it is, with no
  // blank added.
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string share(std::int64_t part, std::int64_t whole) {
  // An empty scene or include set has a whole of 0, and the percentage is left out instead of
  // dividing by it. Otherwise 1 of 8 gives " (12.5%)".
  if (whole == 0) return "";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, " (%.1f%%)", 100.0 * static_cast<double>(part) / whole);
  return buffer;
}

// `text` broken at blanks into lines of at most `width` columns, the first
// after `first`, the others after `indent`.
std::string wrapped(const std::string& first, const std::string& text, std::size_t indent,
                    std::size_t visible_first) {
  std::string out = first;
  // The visible width of `first` is passed in because its size would also count colour codes.
  std::size_t column = visible_first;
  std::size_t at = 0;
  // True at the start, so that no blank is put after `first` and the first word is not moved to a
  // new line, however long it is.
  bool line_start = true;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    // The 1 is the blank before the word. At column 75 a word of 4 ends at 80 and stays, while one
    // of 5 would reach 81 and moves down. A word wider than the line is not split.
    if (!line_start && column + 1 + word.size() > kWidth) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
      line_start = true;
    }
    if (!line_start) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    line_start = false;
    // Steps over one blank only. A run of blanks gives empty words, each adding its own blank, so
    // spacing inside a line is kept.
    at = end + 1;
  }
  return out + "\n";
}

// The source line under a diagnostic, cut to fit, and the caret under the
// column: " 12 | text" and "    |    ^~~~".
std::string excerpt(TextView line, int number, int column, std::size_t mark_length,
                    const Paint& paint) {
  // Printable form, with where each byte of the line begins in it.
  std::string shown;
  // One entry more than there are bytes, so that a column just past the end of the line can be
  // looked up too.
  std::vector<std::size_t> offset(line.size() + 1, 0);
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Escapes widen the text: for a tab followed by x, the tab is at 0 and x at 2, since the tab
    // is shown as two characters. Later positions are in this shown form, not in bytes of the
    // line.
    offset[i] = shown.size();
    shown += printable(line.substr(i, 1));
  }
  offset[line.size()] = shown.size();
  std::string gutter = std::to_string(number);
  if (gutter.size() < 4) gutter.insert(0, 4 - gutter.size(), ' ');
  // The 4 counts the blank before the number and the " | " after it. A four-digit gutter leaves 72
  // columns, and a longer number leaves fewer.
  const std::size_t room = kWidth - gutter.size() - 4;  // " NNNN | "

  std::size_t begin = 0;
  // Indentation is dropped from the excerpt; the caret is placed relative to `from`, so it still
  // lines up.
  while (begin < line.size() && (line[begin] == ' ' || line[begin] == '\t'))
    ++begin;
  std::size_t from = offset[begin];
  // A column past the end is held to the end of the line, and a negative one means that there is
  // no caret.
  const std::size_t mark = column >= 0 ? offset[std::min<std::size_t>(column, line.size())] : 0;
  // Keep the column in sight, a third of the way in when the line is long.
  if (column >= 0 && mark + mark_length > from + room) from = mark > room / 3 ? mark - room / 3 : 0;
  std::string text = shown.substr(from, room);
  // Measured from the end of the indentation, so dropping only leading blanks does not count as a
  // cut.
  const bool cut_left = from > offset[begin];
  const bool cut_right = from + room < shown.size();
  // The dots replace as many characters as they add, so the caret's offset below stays right.
  if (cut_left) text.replace(0, std::min<std::size_t>(3, text.size()), "...");
  if (cut_right && text.size() >= 3) text.replace(text.size() - 3, 3, "...");
  std::string out = " " + gutter + " | " + text + "\n";
  // A mark inside the dropped indentation has no column in the excerpt, so it gets no caret line.
  if (column >= 0 && mark >= from) {
    const std::size_t at = mark - from;
    // At least the caret itself, and no tildes past the end of the shown text. A caret just after
    // the last character has length 1.
    const std::size_t length = std::max<std::size_t>(
        1, std::min(mark_length, text.size() > at ? text.size() - at : std::size_t{1}));
    out += " " + std::string(gutter.size(), ' ') + " | " + std::string(at, ' ') +
           paint(kCaret, "^" + std::string(length - 1, '~')) + "\n";
  }
  return out;
}

std::string diagnostic_text(const Analysis& analysis, const Diagnostic& diagnostic,
                            const Paint& paint) {
  // The first finding stands for the whole group: message, detail, excerpt and fix are taken from
  // it, and the rest appear only as places in the closing note.
  const Finding& first = analysis.finding_of(diagnostic, 0);
  const char* severity = diagnostic.warning ? "warning:" : "note:";
  const char* colour = diagnostic.warning ? kWarning : kNote;
  std::string out;
  if (first.at.file < 0) {
    out += paint(kBold, printable(first.path) + ":");
  } else {
    // Columns are kept from 0 and shown from 1; an unknown column is shown as 1.
    const int column = first.column >= 0 ? first.column + 1 : 1;
    out += paint(kBold, printable(analysis.files[first.at.file].shown) + ":" +
                            std::to_string(first.at.line) + ":" + std::to_string(column) + ":");
  }
  out += " " + paint(colour, severity) + " " + printable(first.message) + " " +
         paint(colour, "[" + first.kind + "]") + "\n";
  if (!first.detail.empty()) out += wrapped("  ", printable(first.detail), 2, 2);
  if (first.at.file >= 0) {
    const TextView line = analysis.files[first.at.file].line(first.at.line);
    std::size_t length = first.subject.size();
    // Tildes are drawn only where the subject really stands at that column, byte for byte;
    // otherwise a lone caret is drawn. The negative column must be tested first, as substr could
    // not take it.
    if (first.column < 0 || line.substr(first.column, length) != first.subject) length = 1;
    out += excerpt(line, first.at.line, first.column, length, paint);
  }
  if (!first.fix.empty() && first.fix != "nothing to do")
    out += wrapped(paint(kNote, "note:") + " ", first.fix, 6, 6);
  const std::size_t count = diagnostic.findings.size();
  if (count > 1) {
    constexpr std::size_t kShown = 4;
    std::string places;
    // Starts at 1 because the first finding is already shown above. With 7 findings, four places
    // are listed and then "and 2 more".
    for (std::size_t i = 1; i < count && i <= kShown; ++i) {
      const Finding& other = analysis.finding_of(diagnostic, i);
      places += (i > 1 ? ", " : "") + std::to_string(other.at.line) + ":" +
                std::to_string(other.column >= 0 ? other.column + 1 : 1);
      if (!other.subject.empty()) places += " '" + printable(other.subject) + "'";
    }
    if (count - 1 > kShown) places += " and " + std::to_string(count - 1 - kShown) + " more";
    out += wrapped(paint(kNote, "note:") + " ",
                   std::to_string(count) + " of this kind in this file; the others at " + places, 6,
                   6);
  }
  return out;
}

std::string diagnostics_text(const Analysis& analysis, const Paint& paint) {
  std::string out;
  for (std::size_t i = 0; i < analysis.diagnostics.size(); ++i) {
    // The blank line goes between diagnostics, not after the last; callers add their own spacing.
    if (i > 0) out += "\n";
    out += diagnostic_text(analysis, analysis.diagnostics[i], paint);
  }
  return out;
}

std::string end_text(const PredictedEnd& end) {
  if (end.error_number == 0) return "normal end: skeved.inc written, exit status 0";
  char number[16];
  // Padded to two digits, so error 5 is shown as 05.
  std::snprintf(number, sizeof number, "%02d", end.error_number);
  return std::string("error ") + number + ": " + end.why + "; exit status 255";
}

std::string summary_text(const Analysis& analysis) {
  int kept = 0;
  for (const Declaration& declaration : analysis.declarations)
    kept += declaration.kept ? 1 : 0;
  int listed = 0, left_out = 0;
  for (const IncludeDirective& directive : analysis.directives) {
    // Directives without a name are in neither count.
    if (!directive.has_name) continue;
    (directive.left_out ? left_out : listed) += 1;
  }
  const Totals& totals = analysis.totals;
  const int declarations = static_cast<int>(analysis.declarations.size());
  std::string out = "Summary\n";
  out += "  includes       " + std::to_string(listed) + " listed, " + std::to_string(left_out) +
         " left out by the include argument\n";
  out += "  declarations   " + std::to_string(declarations) + ": " + std::to_string(kept) +
         " kept, " + std::to_string(declarations - kept) + " dropped\n";
  out += "  lines kept     " + std::to_string(totals.kept_lines) + " of " +
         std::to_string(totals.lines) + share(totals.kept_lines, totals.lines) + "\n";
  out += "  bytes kept     " + std::to_string(totals.kept_bytes) + " of " +
         std::to_string(totals.bytes) + share(totals.kept_bytes, totals.bytes) +
         ", line ends counted as CR LF\n";
  out += "  diagnostics    " + std::to_string(analysis.warnings.size()) + " warning(s), " +
         std::to_string(analysis.notes.size()) + " note(s)\n";
  // The label is 17 columns wide, so a wrapped reason continues under its own start.
  out += wrapped("  skev's end     ", end_text(analysis.predicted_end), 17, 17);
  return out;
}

// The chain that kept a declaration: the blocks whose lines used it, back to
// the scene.
std::string chain_of(const Analysis& analysis, const Declaration& declaration) {
  std::string chain;
  int by = declaration.used_by;
  // Follows `used_by` until it goes negative, which stands for the scene. The guard bounds the
  // walk by the number of declarations, so links that form a ring still end.
  for (int guard = 0; by >= 0 && guard <= static_cast<int>(analysis.declarations.size()); ++guard) {
    const Declaration& user = analysis.declarations[by];
    chain += (chain.empty() ? "" : " < ") + name_of(user.name);
    by = user.used_by;
  }
  // Empty when the scene itself used the declaration. If B's block used it and the scene used B,
  // the result is "B < scene".
  return chain.empty() ? "" : chain + " < scene";
}

std::string listing_text(const Analysis& analysis) {
  std::string out = wrapped("",
                            "skev-report for " + printable(analysis.files[kSceneFile].shown) +
                                " [" + printable(analysis.pov_argument) +
                                "] with the include argument " + printable(analysis.inc_argument),
                            2, 0);

  out += "\nIncludes\n";
  // One width serves both the listed and the left-out names, so that their "from" columns line up;
  // both kinds of row also begin with five columns.
  std::size_t width = 12;
  for (std::size_t f = 1; f < analysis.files.size(); ++f)
    width = std::max(width, printable(analysis.files[f].shown).size() + 2);
  for (const IncludeDirective& directive : analysis.directives)
    width = std::max(width, printable(directive.written).size() + 2);
  for (std::size_t f = 1; f < analysis.files.size(); ++f) {
    const SourceFile& file = analysis.files[f];
    // Stays 0 if no directive matches.
    int line = 0;
    int seen = 0;
    // The f-th listed directive names it.
    for (const IncludeDirective& directive : analysis.directives) {
      // Must skip the same directives that got no file, or the count would drift from the file
      // numbers.
      if (!directive.has_name || directive.left_out) continue;
      if (++seen == static_cast<int>(f)) {
        line = directive.line;
        break;
      }
    }
    std::string row = "  " + padded(std::to_string(f), 3) + padded(printable(file.shown), width) +
                      "from " + place_of(analysis, {kSceneFile, line});
    // The catalogued name is added only when it is more than the upper-case form of the name
    // shown.
    if (upper_case(file.shown) != file.name) row += "  [" + printable(file.name) + "]";
    out += row + "\n";
  }
  if (analysis.files.size() == 1) out += "  (none: the pruned include will be empty)\n";
  bool heading = false;
  for (const IncludeDirective& directive : analysis.directives) {
    if (!directive.has_name || !directive.left_out) continue;
    // Printed with the first left-out directive, so there is no heading over an empty list.
    if (!heading) out += "  left out by the include argument:\n";
    heading = true;
    out += "     " + padded(printable(directive.written), width) + "from " +
           place_of(analysis, {kSceneFile, directive.line}) + "\n";
  }

  out += "\nDeclarations\n";
  std::size_t place_width = 0, name_width = 0;
  for (const Declaration& declaration : analysis.declarations) {
    place_width = std::max(place_width, place_of(analysis, declaration.at).size());
    // The column stops growing at 24, so one long name does not push every status to the right; a
    // longer name simply runs past it.
    name_width =
        std::max(name_width, std::min<std::size_t>(short_name_of(declaration.name).size(), 24));
  }
  if (analysis.declarations.empty()) out += "  (none)\n";
  for (const Declaration& declaration : analysis.declarations) {
    const std::string row = "  " + padded(place_of(analysis, declaration.at), place_width + 2) +
                            padded(short_name_of(declaration.name), name_width + 2);
    std::string status;
    if (declaration.odd_name) status += "[declares " + printable(declaration.identifier) + "] ";
    if (declaration.kept) {
      status += "kept, used at " + place_of(analysis, declaration.first_use);
      const std::string chain = chain_of(analysis, declaration);
      if (!chain.empty()) status += " in " + chain;
    } else {
      status += "dropped";
    }
    // Long rows go on: the status under the row, broken at blanks.
    if (row.size() + status.size() <= kWidth) {
      out += row + status + "\n";
    } else if (row.size() <= kWidth - 20) {
      out += wrapped(row, status, row.size(), row.size());
    } else {
      out += row.substr(0, row.find_last_not_of(' ') + 1) + "\n";
      out += wrapped("      ", status, 6, 6);
    }
  }
  return out;
}

// A quoted Graphviz label of the given lines.
std::string dot_label(const std::vector<std::string>& lines) {
  std::string out = "\"";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Graphviz's own line break, added outside the escaping below so that its backslash is not
    // doubled.
    if (i > 0) out += "\\n";
    for (char c : lines[i]) {
      // Backslashes made by the control-byte escaping are doubled here, so that a tab's \t is
      // displayed as such and not taken as a Graphviz escape.
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
  }
  return out + "\"";
}

std::string node_of(int declaration) {
  // Built from the index in the analysis, which nodes and edges share; names could repeat or hold
  // characters that an unquoted identifier cannot.
  std::string node(1, 'd');
  node += std::to_string(declaration);
  return node;
}

}  // namespace

std::string printable(TextView text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, bytes from 128 up would be negative and pass the test for control
    // bytes. As unsigned they go through unchanged, which keeps UTF-8 text whole.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\t') {
      out += "\\t";
    } else if (byte < 32 || byte == 127) {
      char buffer[8];
      // An ESC byte becomes the four characters \x1B, so a source line cannot start a colour
      // sequence on the terminal.
      std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
      out += buffer;
    } else {
      out += c;
    }
  }
  return out;
}

std::string report_text(const Analysis& analysis, const OutputStyle& style) {
  const Paint paint{style.color};
  std::string out = diagnostics_text(analysis, paint);
  if (analysis.diagnostics.empty())
    out += printable(analysis.files[kSceneFile].shown) +
           ": no warnings: the pruned include misses nothing that the report can see\n";
  out += "\n" + summary_text(analysis);
  out += "\nskev-report --full lists every declaration and the chain that kept it.\n";
  return out;
}

std::string report_full(const Analysis& analysis, const OutputStyle& style) {
  const Paint paint{style.color};
  std::string out = listing_text(analysis);
  out += "\nDiagnostics\n";
  if (analysis.diagnostics.empty()) out += "  (none)\n";
  out += diagnostics_text(analysis, paint);
  out += "\n" + summary_text(analysis);
  return out;
}

std::string report_dot(const Analysis& analysis) {
  std::string out =
      "digraph skeved {\n  rankdir=LR;\n  node [shape=box, fontname=\"monospace\"];\n";
  out +=
      "  scene [shape=ellipse, label=" + dot_label({printable(analysis.files[kSceneFile].shown)}) +
      "];\n";
  // Nodes come first and edges in a second pass, with the same test for kept in both, so dropped
  // declarations get neither.
  for (std::size_t d = 0; d < analysis.declarations.size(); ++d) {
    const Declaration& declaration = analysis.declarations[d];
    if (!declaration.kept) continue;
    out += "  " + node_of(static_cast<int>(d)) +
           " [label=" + dot_label({name_of(declaration.name), place_of(analysis, declaration.at)}) +
           "];\n";
  }
  for (std::size_t d = 0; d < analysis.declarations.size(); ++d) {
    const Declaration& declaration = analysis.declarations[d];
    if (!declaration.kept) continue;
    // Each kept declaration gets one incoming edge, from the block that first used it or from the
    // scene, labelled with the place of that use.
    std::string from = "scene";
    if (declaration.used_by >= 0) from = node_of(declaration.used_by);
    out += "  " + from + " -> " + node_of(static_cast<int>(d)) +
           " [label=" + dot_label({place_of(analysis, declaration.first_use)}) + "];\n";
  }
  out += "}\n";
  return out;
}

std::string error_text(const ReportError& error, const OutputStyle& style) {
  const Paint paint{style.color};
  std::string place;
  if (!error.path.empty()) {
    place = printable(error.path);
    if (error.line > 0)
      place += ":" + std::to_string(error.line) + ":" + std::to_string(std::max(1, error.column));
    place += ":";
  } else {
    // Without a path the command's own name takes the place's position.
    place = "skev-report:";
  }
  return paint(kBold, place) + " " + paint(kError, "error:") + " " + printable(error.message) +
         "\n";
}

}  // namespace skev::report
