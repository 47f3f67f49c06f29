// Plain models of what the program does, written from its rules alone and
// in the most direct way, for the fuzz targets to hold the real code
// against: the text file format as read, the command line, and a whole run.
#ifndef SKEV_FUZZ_REFERENCE_H_
#define SKEV_FUZZ_REFERENCE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "plain_lines.h"

namespace skev::fuzz {

// The file format as read: the model the channel tests use too.
using skev::testing::kLineLimit;
using ReferenceLines = skev::testing::PlainLines;

inline ReferenceLines reference_lines(std::string_view file) {
  return skev::testing::plain_lines(file);
}

// ---- the command line ------------------------------------------------------

struct ReferenceArguments {
  bool too_long = false;  // raises 5: the tail, or three blanks and a word, exceed a text
  bool usage = false;
  std::vector<std::string> words;
  std::string pov, inc;
};

inline bool ends_with_four(const std::string& word, const char* ending) {
  return word.size() >= 4 && word.compare(word.size() - 4, 4, ending) == 0;
}

// Leading blanks skipped, cut at the first CR or byte 0, letters in capitals;
// cut at every blank, more than ten words is the usage screen; the last word
// ending in ".POV" and the last ending in ".INC", both needed.
inline ReferenceArguments reference_arguments(std::string_view raw) {
  ReferenceArguments out;
  std::size_t start = 0;
  while (start < raw.size() && raw[start] == ' ')
    ++start;
  std::string tail;
  for (std::size_t i = start; i < raw.size() && raw[i] != '\r' && raw[i] != '\0'; ++i) {
    const char byte = raw[i];
    tail += byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 32) : byte;
  }
  if (tail.size() > kLineLimit) {
    out.too_long = true;
    return out;
  }
  if (tail.empty()) {
    out.usage = true;
    return out;
  }
  std::size_t from = 0;
  for (;;) {
    const std::size_t blank = tail.find(' ', from);
    out.words.push_back(tail.substr(from, blank == std::string::npos ? blank : blank - from));
    if (blank == std::string::npos) break;
    from = blank + 1;
  }
  if (out.words.size() > 10) {
    out.usage = true;
    return out;
  }
  for (const std::string& word : out.words) {
    // The ending is taken from three blanks and the word joined, a text
    // like any other: a word too long for that raises 5 as well.
    if (word.size() + 3 > kLineLimit) {
      out.too_long = true;
      return out;
    }
    if (ends_with_four(word, ".POV")) out.pov = word;
    if (ends_with_four(word, ".INC")) out.inc = word;
  }
  out.usage = out.pov.empty() || out.inc.empty();
  return out;
}

// ---- a whole run -------------------------------------------------------------

// The files as a run finds them, before it starts.
class ReferenceFiles {
 public:
  virtual ~ReferenceFiles() = default;
  // The bytes of the file that `name` opens for reading, or nothing when
  // the open would fail.
  virtual std::optional<std::string> read(std::string_view name) = 0;
  // False when "skeved.inc" cannot be opened for writing (it is a directory).
  virtual bool output_can_open() = 0;
  // True when `name`, which opened for reading, is the file "skeved.inc" opens.
  virtual bool is_output(std::string_view name) = 0;
};

struct ReferenceRun {
  int status = 0;  // 0, 1 (File error), 2 (usage) or 255 (failure report)
  int error = 0;   // for 255: the error number, the step and the line shown
  int step = 0;
  std::uint64_t line = 0;
  bool written = false;  // skeved.inc was opened for writing; it then holds `output`
  std::string output;
};

namespace reference_detail {

struct Failure {
  int error;
};
struct FileError {};
struct NormalEnd {};

inline std::string upper(std::string text) {
  for (char& byte : text) {
    if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 32);
  }
  return text;
}

// The name that a scene line adds to the include list, if any.
inline std::optional<std::string> include_of(std::string_view line, std::string_view inc) {
  const std::size_t p = line.find("#include");
  if (p == std::string_view::npos) return std::nullopt;
  // The opening quote is looked for from the second byte after the directive.
  const std::size_t r = line.find('"', p + 9);
  if (r == std::string_view::npos) return std::nullopt;
  const std::size_t q = line.find('"', r + 1);
  if (q == std::string_view::npos) return std::nullopt;
  std::string name = upper(std::string(line.substr(r + 1, q - r - 1)));
  while (!name.empty() && name.back() == ' ')
    name.pop_back();
  const std::size_t first = name.find_first_not_of(' ');
  name.erase(0, first == std::string::npos ? name.size() : first);
  if (inc.find(name) != std::string_view::npos) return std::nullopt;
  return name;
}

// The name a declaration line declares: from the second byte after
// "#declare" up to the first blank, or to the end.
inline std::optional<std::string> declared_of(std::string_view line) {
  const std::size_t p = line.find("#declare");
  if (p == std::string_view::npos) return std::nullopt;
  if (p + 9 >= line.size()) return std::string();
  const std::string_view rest = line.substr(p + 9);
  return std::string(rest.substr(0, rest.find(' ')));
}

// A line uses a name when the name's first occurrence is followed by a
// blank or by the line end. An empty line holds nothing, not even the
// empty name.
inline bool uses(std::string_view line, std::string_view name) {
  if (line.empty()) return false;
  const std::size_t p = line.find(name);
  if (p == std::string_view::npos) return false;
  const std::size_t blank = line.find(' ', p);
  const std::size_t end = blank == std::string_view::npos ? line.size() : blank;
  return end - p == name.size();
}

class Run {
 public:
  Run(ReferenceFiles& files, ReferenceRun& result) : files_(files), result_(result) {}

  void go(std::string_view tail) {
    step_ = 1;
    const ReferenceArguments arguments = reference_arguments(tail);
    if (arguments.too_long) throw Failure{5};
    if (arguments.usage) {
      result_.status = 2;
      return;
    }
    inc_ = arguments.inc;
    step_ = 3;
    const ReferenceLines scene = open_guarded(arguments.pov);
    for (const std::string& line : scene.lines) {
      ++line_;
      if (std::optional<std::string> name = include_of(line, inc_)) {
        if (includes_.size() == 16) throw Failure{9};
        includes_.push_back(std::move(*name));
      }
    }
    fail_if_too_long(scene);
    step_ = 4;
    for (const std::string& include : includes_) {
      const ReferenceLines file = open_guarded(include);
      for (const std::string& line : file.lines) {
        ++line_;
        if (std::optional<std::string> name = declared_of(line)) {
          if (entries_ == 1000) throw Failure{9};
          ++entries_;
          referenced_.emplace(std::move(*name), false);
        }
      }
      fail_if_too_long(file);
    }
    step_ = 5;
    for (const std::string& line : open_guarded(arguments.pov).lines) {
      ++line_;
      mark(line);
    }
    step_ = 6;
    write();
    std::optional<std::size_t> previous;
    for (int round = 0;; ++round) {
      if (round > 100000) fail_model("the closure loop does not end");
      step_ = 7;
      line_ = 0;
      const ReferenceLines reread = reference_lines(result_.output);
      for (const std::string& line : reread.lines) {
        ++line_;
        mark(line);
      }
      fail_if_too_long(reread);
      if (previous == reread.lines.size()) throw NormalEnd{};
      previous = reread.lines.size();
      step_ = 8;
      write();
    }
  }

  int step() const { return step_; }
  std::uint64_t line() const { return line_; }

 private:
  [[noreturn]] static void fail_model(const char* what) {
    fail(std::string("the reference run: ") + what);
  }

  // The lines of a file opened under the file-error trap.
  ReferenceLines open_guarded(std::string_view name) {
    line_ = 0;
    std::optional<std::string> bytes = files_.read(name);
    if (!bytes) throw FileError{};
    return reference_lines(*bytes);
  }

  // After the lines before it, the line that cannot be read raises 5.
  void fail_if_too_long(const ReferenceLines& read) {
    if (!read.too_long) return;
    ++line_;
    throw Failure{5};
  }

  void mark(const std::string& line) {
    for (auto& [name, flag] : referenced_) {
      if (!flag && uses(line, name)) flag = true;
    }
  }

  bool is_referenced(const std::string& name) const {
    auto found = referenced_.find(name);
    return found != referenced_.end() && found->second;
  }

  void emit(const std::string& line) {
    result_.output += line;
    result_.output += "\r\n";
  }

  void write() {
    line_ = 0;
    if (!files_.output_can_open()) throw Failure{75};
    result_.written = true;
    result_.output.clear();
    for (const std::string& include : includes_) {
      line_ = 0;
      if (files_.is_output(include)) throw Failure{55};
      std::optional<std::string> bytes = files_.read(include);
      if (!bytes) fail_model("an include that read before does not read now");
      const std::vector<std::string> lines = reference_lines(*bytes).lines;
      std::size_t next = 0;
      std::optional<std::size_t> pending;  // a declaration line that ended a block
      while (pending || next < lines.size()) {
        std::size_t at;
        if (pending) {
          at = *pending;
          pending.reset();
        } else {
          at = next++;
          ++line_;
        }
        const std::optional<std::string> name = declared_of(lines[at]);
        if (!name || !is_referenced(*name)) continue;
        emit(lines[at]);
        while (next < lines.size()) {
          const std::string& following = lines[next++];
          ++line_;
          if (following.find("#declare") != std::string::npos) {
            pending = next - 1;
            break;
          }
          emit(following);
          if (following.empty()) break;
        }
      }
    }
  }

  ReferenceFiles& files_;
  ReferenceRun& result_;
  int step_ = 0;
  std::uint64_t line_ = 0;
  std::string inc_;
  std::vector<std::string> includes_;
  int entries_ = 0;
  std::map<std::string, bool> referenced_;  // every declared name and whether it is used
};

}  // namespace reference_detail

// What a run does with `tail` as its command tail and `files` as it finds them.
inline ReferenceRun reference_run(std::string_view tail, ReferenceFiles& files) {
  ReferenceRun result;
  reference_detail::Run run(files, result);
  try {
    run.go(tail);
  } catch (const reference_detail::Failure& failure) {
    result.status = 255;
    result.error = failure.error;
    result.step = run.step();
    result.line = run.line();
  } catch (const reference_detail::FileError&) {
    result.status = 1;
  } catch (const reference_detail::NormalEnd&) {
    result.status = 0;
  }
  return result;
}

}  // namespace skev::fuzz

#endif  // SKEV_FUZZ_REFERENCE_H_
