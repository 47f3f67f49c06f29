// The JSON document: one object, keys in a fixed order, two-space indent.
// Strings hold the files' bytes read as Latin-1, so any byte is valid UTF-8
// in the output and maps back to itself.
#include <cstdio>

#include "report/report_output.h"

namespace skev::report {
namespace {

// Escapes quotes, backslashes and control bytes, and turns each byte from 0x80 up into the
// two-byte UTF-8 form of the code point with the same number. Byte 0xe9, for instance, becomes
// 0xc0 | 3 = 0xc3 followed by 0x80 | 0x29 = 0xa9.
std::string quoted(TextView text) {
  std::string out = "\"";
  for (char c : text) {
    // Where char is signed, a byte such as 0xe9 is negative; without the cast it would pass the
    // test for control bytes below 0x20.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      // An escape takes six characters and the terminator, so seven of the eight bytes are used.
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", byte);
      out += buffer;
    } else if (byte >= 0x80) {
      out += static_cast<char>(0xc0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3f));
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Builds one JSON value at a time; commas and indentation follow from the
// nesting.
class Writer {
 public:
  // The comma and indentation belong to the enclosing container, so value_start() has to run
  // before the new level is pushed.
  void open(char bracket) {
    value_start();
    out_ += bracket;
    first_.push_back(true);
  }
  // Needs a matching open(), since it reads the top of first_. The level is popped before
  // newline(), which puts the bracket at the indentation of the line that opened it; an empty
  // container stays on one line, as [] or {}.
  void close(char bracket) {
    const bool empty = first_.back();
    first_.pop_back();
    if (!empty) newline();
    out_ += bracket;
  }
  // Leaves after_key_ set, so the value that follows stays on the key's line and gets no comma.
  // Each key must be followed by exactly one value or container.
  void key(const char* name) {
    element_start();
    out_ += quoted(name) + ": ";
    after_key_ = true;
  }
  void string(TextView text) {
    value_start();
    out_ += quoted(text);
  }
  void number(std::int64_t value) {
    value_start();
    out_ += std::to_string(value);
  }
  void boolean(bool value) {
    value_start();
    out_ += value ? "true" : "false";
  }
  void null() {
    value_start();
    out_ += "null";
  }
  template <typename T>
  void field(const char* name, const T& value) {
    key(name);
    // bool is an integral type too, so it has to be tested first; otherwise flags would be written
    // as 0 and 1.
    if constexpr (std::is_same_v<T, bool>) {
      boolean(value);
    } else if constexpr (std::is_integral_v<T>) {
      number(value);
    } else {
      string(value);
    }
  }
  // Moves the buffer out, so it is called once, after the last close().
  std::string take() { return std::move(out_) + "\n"; }

 private:
  // The indentation is the current nesting depth: two open containers give four blanks.
  void newline() { out_ += "\n" + std::string(2 * first_.size(), ' '); }
  void element_start() {
    // At the top level there is no container to separate elements in, so the document starts
    // directly with its opening bracket.
    if (!first_.empty()) {
      if (!first_.back()) out_ += ",";
      first_.back() = false;
      newline();
    }
  }
  void value_start() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    element_start();
  }

  std::string out_;
  // One flag per open container, innermost last: true until the first element is written. It
  // decides both the comma before an element and the line break before the closing bracket.
  std::vector<bool> first_;
  bool after_key_ = false;
};

void place_fields(Writer& w, const Analysis& analysis, Place at) {
  if (at.file < 0) {
    w.key("file");
    w.null();
    w.field("line", 0);
    return;
  }
  w.field("file", analysis.files[at.file].shown);
  w.field("line", at.line);
}

}  // namespace

std::string report_json(const Analysis& analysis) {
  Writer w;
  w.open('{');
  w.field("format", "skev-report");
  w.field("version", 1);
  w.field("scene_argument", analysis.pov_argument);
  w.field("include_argument", analysis.inc_argument);

  w.key("files");
  w.open('[');
  for (std::size_t f = 0; f < analysis.files.size(); ++f) {
    const SourceFile& file = analysis.files[f];
    w.open('{');
    w.field("index", static_cast<int>(f));
    w.field("role", f == kSceneFile ? "scene" : "include");
    w.field("name", file.name);
    w.field("path", file.shown);
    w.field("lines", file.line_count());
    w.close('}');
  }
  w.close(']');

  w.key("includes");
  w.open('[');
  // Only directives with a name that are not left out are numbered, starting at 1. The number
  // serves as an index into the "files" array above, so it relies on analysis.files holding the
  // includes in the order of these directives.
  int listed = 0;
  for (const IncludeDirective& directive : analysis.directives) {
    w.open('{');
    w.field("line", directive.line);
    // Columns are held from 0 and written from 1.
    w.field("column", directive.column + 1);
    w.key("name");
    if (directive.has_name) {
      w.string(directive.name);
    } else {
      w.null();
    }
    w.field("written", directive.written);
    w.field("left_out", directive.left_out);
    w.key("file");
    if (directive.has_name && !directive.left_out) {
      w.number(++listed);
    } else {
      w.null();
    }
    w.close('}');
  }
  w.close(']');

  w.key("declarations");
  w.open('[');
  for (const Declaration& declaration : analysis.declarations) {
    w.open('{');
    w.field("name", declaration.name);
    w.key("declares");
    // For an odd name the catalogued text and the identifier really declared differ, so "name" and
    // "declares" carry different strings.
    if (declaration.odd_name) {
      w.string(declaration.identifier);
    } else {
      w.string(declaration.name);
    }
    place_fields(w, analysis, declaration.at);
    w.field("last_line", analysis.blocks[declaration.block].last);
    w.field("kept", declaration.kept);
    w.key("used_at");
    if (declaration.kept) {
      w.open('{');
      place_fields(w, analysis, declaration.first_use);
      w.close('}');
    } else {
      w.null();
    }
    w.key("chain");
    w.open('[');
    // Follows used_by from one declaration to the next until it is negative, writing indices into
    // the "declarations" array. If 5 is used by 3, and 3 by 0, whose used_by is -1, the chain of 5
    // is [3, 0]. The guard ends the walk after at most one entry more than there are declarations,
    // so a cycle cannot hang it.
    for (int by = declaration.used_by, guard = 0;
         by >= 0 && guard <= static_cast<int>(analysis.declarations.size()); ++guard) {
      w.number(by);
      by = analysis.declarations[by].used_by;
    }
    w.close(']');
    w.close('}');
  }
  w.close(']');

  w.key("diagnostics");
  w.open('[');
  for (const Diagnostic& diagnostic : analysis.diagnostics) {
    // The first finding speaks for the whole diagnostic, so a diagnostic must hold at least one.
    const Finding& first = analysis.finding_of(diagnostic, 0);
    w.open('{');
    w.field("severity", diagnostic.warning ? "warning" : "note");
    w.field("kind", first.kind);
    // A finding without an analysed file gives its own path, with line and column 0.
    w.field("file", first.at.file >= 0 ? analysis.files[first.at.file].shown : first.path);
    w.field("line", first.at.file >= 0 ? first.at.line : 0);
    // In a known file, column 4 is written as 5, and a negative column, meaning none is known, as
    // 1. Zero is thus kept for findings that have no file.
    w.field("column", first.at.file >= 0 ? (first.column >= 0 ? first.column + 1 : 1) : 0);
    w.field("subject", first.subject);
    w.field("message", first.message);
    w.field("detail", first.detail);
    w.field("fix", first.fix);
    w.field("count", static_cast<int>(diagnostic.findings.size()));
    w.key("places");
    w.open('[');
    for (std::size_t i = 0; i < diagnostic.findings.size(); ++i) {
      const Finding& finding = analysis.finding_of(diagnostic, i);
      w.open('{');
      w.field("line", finding.at.file >= 0 ? finding.at.line : 0);
      w.field("column", finding.at.file >= 0 ? (finding.column >= 0 ? finding.column + 1 : 1) : 0);
      w.field("subject", finding.subject);
      w.field("message", finding.message);
      w.field("detail", finding.detail);
      w.close('}');
    }
    w.close(']');
    w.close('}');
  }
  w.close(']');

  int kept = 0;
  for (const Declaration& declaration : analysis.declarations)
    kept += declaration.kept ? 1 : 0;
  // A directive without a name is not counted here, whatever its own "left_out" field says.
  int left_out = 0;
  for (const IncludeDirective& directive : analysis.directives)
    left_out += directive.has_name && directive.left_out ? 1 : 0;
  const Totals& totals = analysis.totals;
  w.key("summary");
  w.open('{');
  // The scene is one of the files, hence the one taken off.
  w.field("includes", static_cast<int>(analysis.files.size()) - 1);
  w.field("left_out", left_out);
  w.field("declarations", static_cast<int>(analysis.declarations.size()));
  w.field("kept", kept);
  w.field("dropped", static_cast<int>(analysis.declarations.size()) - kept);
  w.field("lines", totals.lines);
  w.field("kept_lines", totals.kept_lines);
  w.field("bytes", totals.bytes);
  w.field("kept_bytes", totals.kept_bytes);
  w.field("writes", analysis.writes);
  w.field("warnings", static_cast<int>(analysis.warnings.size()));
  w.field("notes", static_cast<int>(analysis.notes.size()));
  w.key("skev_end");
  w.open('{');
  w.field("error", analysis.predicted_end.error_number);
  w.field("exit_status", analysis.predicted_end.error_number == 0 ? 0 : 255);
  w.field("why", analysis.predicted_end.why);
  w.close('}');
  // Closes "summary"; the next close ends the document, and take() must come after both.
  w.close('}');
  w.close('}');
  return w.take();
}

}  // namespace skev::report
