#include "bundle/bundle_writer.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string_view>
#include <vector>

#include "bundle/byte_runs.h"
#include "bundle/tokenizer.h"

namespace skev::bundle {

namespace {

std::string_view line_end_of(std::string_view text) {
  const auto at = text.find_first_of("\r\n");
  if (at == std::string_view::npos) return "\n";
  if (text[at] == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? "\r\n" : "\r";
  return "\n";
}

// The output as it is made: pieces gather in a buffer that goes to the
// sink when full. The writer looks back only at the last byte written.
class Output {
 public:
  Output(ByteSink& sink, bool count_lines, std::size_t direct_bytes)
      : sink_(sink), count_lines_(count_lines), direct_bytes_(std::min(direct_bytes, kBuffer)) {
    buffer_.reserve(kBuffer);
  }

  bool empty() const { return written_.bytes == 0 && buffer_.empty(); }
  char back() const { return buffer_.empty() ? last_ : buffer_.back(); }

  Output& operator+=(std::string_view bytes) {
    // A long span of the source goes out from where it lies: copying it into
    // the buffer only for the sink to copy it again was the writer's largest
    // cost where the scene is kept as it is.
    if (bytes.size() >= direct_bytes_) {
      flush();
      give(bytes);
      return *this;
    }
    if (buffer_.size() + bytes.size() > kBuffer) flush();
    buffer_ += bytes;
    return *this;
  }
  void append(std::string_view bytes, std::size_t at, std::size_t count) {
    *this += bytes.substr(at, count);
  }

  Written finish() {
    flush();
    if (count_lines_ && pending_cr_) ++written_.lines;
    if (count_lines_ && written_.bytes > 0 && last_ != '\n' && last_ != '\r') ++written_.lines;
    return written_;
  }

 private:
  static constexpr std::size_t kBuffer = 256 << 10;

  void flush() {
    if (buffer_.empty()) return;
    give(buffer_);
    buffer_.clear();
  }

  void give(std::string_view bytes) {
    if (bytes.empty()) return;
    if (count_lines_) {
      // A CR counts when no LF follows it, so one that ends a piece is
      // settled by the next piece's first byte.
      for (const char c : bytes) {
        if (c == '\n' || (pending_cr_ && c != '\n')) ++written_.lines;
        pending_cr_ = c == '\r';
      }
    }
    sink_.write(bytes);
    written_.bytes += bytes.size();
    last_ = bytes.back();
  }

  ByteSink& sink_;
  const bool count_lines_;
  const std::size_t direct_bytes_;
  std::string buffer_;
  Written written_;
  char last_ = '\0';
  bool pending_cr_ = false;
};

class Writer {
 public:
  Writer(const Inlined& inlined, const Plan& plan, const WriteOptions& options, ByteSink& sink,
         bool count_lines)
      : in_(inlined),
        plan_(plan),
        options_(options),
        out_(sink, count_lines, options.direct_bytes) {}

  Written run() {
    write_unit(0);
    return out_.finish();
  }

 private:
  bool ends_line() const { return out_.empty() || out_.back() == '\n' || out_.back() == '\r'; }

  // The gaps since the last token written, and whether tokens were left out
  // between them.
  struct Run {
    std::vector<std::string_view> gaps;
    bool left_out = false;
  };

  void flush(Run& run, bool keep_comments, std::string_view line_end) {
    // Right after an include the output already stands at a line start: the
    // line end that ended the #include line is not written again.
    bool skip_line_end = after_boundary_;
    after_boundary_ = false;
    const bool verbatim =
        keep_comments && !options_.compact && run.gaps.size() == 1 && !run.left_out;
    if (verbatim && !skip_line_end) {
      out_ += run.gaps[0];
    } else {
      const std::size_t max_line_ends = options_.compact ? 1 : 2;
      const bool comments = keep_comments && !options_.compact;
      bool any = run.left_out;
      bool squeeze = run.left_out;  // inline blanks become one
      std::size_t line_ends = 0;
      std::string blanks;  // on the line being read
      std::string_view seen_end = line_end;
      auto settle = [&] {
        for (std::size_t i = 0; i < std::min(line_ends, max_line_ends); ++i)
          out_ += seen_end;
        if (line_ends == 0 && ends_line()) blanks.clear();
        if (line_ends == 0 && squeeze && !blanks.empty()) blanks = std::string(1, ' ');
        out_ += blanks;
        line_ends = 0;
        blanks.clear();
        squeeze = false;
      };
      for (const auto gap : run.gaps) {
        if (!gap.empty()) any = true;
        for (std::size_t at = 0; at < gap.size();) {
          const GapPiece piece = next_gap_piece(gap, at);
          switch (piece.kind) {
            case GapPiece::kLineEnd:
              if (skip_line_end && ends_line()) {
                skip_line_end = false;
                blanks.clear();
                break;
              }
              skip_line_end = false;
              if (line_ends == 0) seen_end = piece.text;
              ++line_ends;
              blanks.clear();
              squeeze = false;
              break;
            case GapPiece::kBlank:
              blanks += piece.text;
              break;
            case GapPiece::kComment:
              if (comments) {
                settle();
                out_ += piece.text;
              } else {
                blanks += ' ';
                squeeze = true;
              }
              break;
          }
        }
      }
      if (any && line_ends == 0 && blanks.empty() && !ends_line()) blanks += ' ';
      settle();
    }
    run.gaps.clear();
    run.left_out = false;
    made_gaps_.clear();
  }

  static bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r' || c == '\n';
  }
  static std::size_t line_end_at(std::string_view text, std::size_t at) {
    if (text[at] == '\n') return 1;
    if (text[at] == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    return 0;
  }

  // A kept data run: its numbers and punctuation as they are, each gap
  // between them as flush writes a gap of blanks and line ends alone (no
  // tokens left out, no comment, never just after an include): verbatim
  // where comments are kept, else its line ends (at most two, or one when
  // compact) in the form of the first and the blanks after the last.
  void write_data(std::string_view data, bool keep_comments) {
    if ((keep_comments && !options_.compact) || gaps_unchanged(data)) {
      out_ += data;
      return;
    }
    std::size_t at = 0;
    while (at < data.size()) {
      const std::size_t begin = at;
      while (at < data.size() && !is_space(data[at]))
        ++at;
      out_.append(data, begin, at - begin);
      const std::size_t gap = at;
      while (at < data.size() && is_space(data[at]))
        ++at;
      write_plain_gap(data.substr(gap, at - gap));
    }
  }

  // Whether write_plain_gap leaves every gap of a data run as it is: so it
  // does where no blank stands before a line end and no two line ends
  // follow one another (one line end and the blanks after it are kept).
  static bool gaps_unchanged(std::string_view data) {
    return line_end_after_gap(data) == data.size();
  }

  // A gap of blanks and line ends only, between two kept tokens, not at a
  // line start, where comments are not kept verbatim: as flush writes it.
  void write_plain_gap(std::string_view gap) {
    const std::size_t max_line_ends = options_.compact ? 1 : 2;
    std::size_t line_ends = 0, blanks = 0;
    std::string_view first_end;
    for (std::size_t at = 0; at < gap.size();) {
      if (const std::size_t end = line_end_at(gap, at)) {
        if (line_ends++ == 0) first_end = gap.substr(at, end);
        at += end;
        blanks = at;
      } else {
        ++at;
      }
    }
    for (std::size_t i = 0; i < std::min(line_ends, max_line_ends); ++i)
      out_ += first_end;
    out_.append(gap, blanks, gap.size() - blanks);
  }

  // A data run left out: the gaps it holds, to the flush that follows, as
  // gaps of the same effect. Flush counts at most three line ends (one may
  // be skipped after an include, two are written), takes its line end form
  // from the first one it counts, and clears the blanks at each line end.
  void leave_out_data(std::string_view data, Run& run) {
    std::size_t line_ends = 0;
    std::string blanks;
    for (std::size_t at = 0; at < data.size();) {
      if (const std::size_t end = line_end_at(data, at)) {
        if (line_ends++ < 3) run.gaps.push_back(data.substr(at, end));
        blanks.clear();
        at += end;
      } else {
        if (is_space(data[at])) blanks += data[at];
        ++at;
      }
    }
    if (!blanks.empty()) run.gaps.push_back(made_gaps_.emplace_back(std::move(blanks)));
  }

  void write_unit(int index) {
    const Unit& unit = in_.units[index];
    const SourceFile& file = *unit.file;
    const bool keep_comments = index == 0 || options_.keep_comments;
    const std::string_view text = file.text;
    const std::string_view line_end = line_end_of(text);
    const auto count = static_cast<std::uint32_t>(file.tokens.size());
    std::uint32_t flat = unit.flat_begin;
    std::uint32_t gap_begin = 0;
    Run run;
    // An include starts at the top of a line and the text after it does too.
    auto boundary = [&] {
      if (!ends_line()) out_ += line_end;
    };
    if (index > 0) {
      boundary();
      after_boundary_ = true;
    }
    // The includes in token order, met one after another.
    auto include = unit.includes.begin();
    // Where comments are kept as they are, a stretch of kept tokens with
    // nothing between them but their gaps is the source text itself: it is
    // copied in one piece, from span_begin up to gap_begin.
    const bool verbatim = keep_comments && !options_.compact;
    constexpr std::uint32_t kNoSpan = UINT32_MAX;
    std::uint32_t span_begin = kNoSpan;
    auto end_span = [&] {
      if (span_begin != kNoSpan) out_ += text.substr(span_begin, gap_begin - span_begin);
      span_begin = kNoSpan;
    };
    // A token that is no include, at `flat` in the stream.
    auto write_token = [&](const Token& token) {
      if (options_.fast_gaps && run.gaps.empty() && !run.left_out && !after_boundary_ &&
          plan_.keep[flat] && (plan_.renamed.empty() || plan_.renamed.count(flat) == 0)) {
        const std::string_view gap = text.substr(gap_begin, token.begin - gap_begin);
        if (verbatim) {
          if (span_begin == kNoSpan) span_begin = gap_begin;
          gap_begin = token.end;
          return;
        }
        if (!ends_line() && gap.find('/') == std::string_view::npos) {
          write_plain_gap(gap);
          const std::string_view bytes = text.substr(token.begin, token.end - token.begin);
          if (token.kind == TokenKind::kData) {
            write_data(bytes, keep_comments);
          } else {
            out_ += bytes;
          }
          gap_begin = token.end;
          return;
        }
      }
      end_span();
      run.gaps.push_back(text.substr(gap_begin, token.begin - gap_begin));
      gap_begin = token.end;
      if (plan_.keep[flat]) {
        flush(run, keep_comments, line_end);
        const auto renamed = plan_.renamed.empty() ? plan_.renamed.end() : plan_.renamed.find(flat);
        if (token.kind == TokenKind::kData) {
          write_data(text.substr(token.begin, token.end - token.begin), keep_comments);
        } else if (renamed != plan_.renamed.end()) {
          out_ += renamed->second;
        } else {
          out_ += text.substr(token.begin, token.end - token.begin);
        }
      } else {
        if (token.kind == TokenKind::kData)
          leave_out_data(text.substr(token.begin, token.end - token.begin), run);
        run.left_out = true;
      }
    };
    for (std::uint32_t at = 0; at < count; ++at) {
      const Token& token = file.tokens[at];
      if (include != unit.includes.end() && include->first == at) {
        end_span();
        run.gaps.push_back(text.substr(gap_begin, token.begin - gap_begin));
        flush(run, keep_comments, line_end);
        const Unit& child = in_.units[include->second];
        if (options_.keep_comments) {
          boundary();
          out_ += "// ---- begin " + child.file->path + " ----";
        }
        write_unit(include->second);
        if (options_.keep_comments) {
          boundary();
          out_ += "// ---- end " + child.file->path + " ----";
        }
        boundary();
        after_boundary_ = true;
        flat = child.flat_end;
        ++include;
        ++at;  // the name
        gap_begin = file.tokens[at].end;
        continue;
      }
      if (token.kind == TokenKind::kStretch && !(verbatim && plan_.keep[flat])) {
        // Where gaps change, a stretch's own tokens are written one by one,
        // as if it had never been made.
        for (const Token& inner : stretch_tokens(text, token))
          write_token(inner);
      } else {
        // Copied whole where the source text is: after its first token, the
        // rest of it is a span.
        write_token(token);
      }
      ++flat;
    }
    end_span();
    run.gaps.push_back(text.substr(gap_begin));
    flush(run, keep_comments, line_end);
    if (index > 0) boundary();
  }

  const Inlined& in_;
  const Plan& plan_;
  const WriteOptions& options_;
  Output out_;
  std::deque<std::string> made_gaps_;  // gaps that leave_out_data makes, until the flush
  bool after_boundary_ = false;
};

}  // namespace

Written write_bundle(const Inlined& inlined, const Plan& plan, const WriteOptions& options,
                     ByteSink& sink, bool count_lines) {
  return Writer(inlined, plan, options, sink, count_lines).run();
}

std::string write_bundle(const Inlined& inlined, const Plan& plan, const WriteOptions& options) {
  struct Whole : ByteSink {
    std::string bytes;
    void write(std::string_view piece) override { bytes += piece; }
  } whole;
  write_bundle(inlined, plan, options, whole);
  return std::move(whole.bytes);
}

std::uint64_t count_lines(std::string_view text) {
  std::uint64_t lines = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\n' || (text[at] == '\r' && (at + 1 == text.size() || text[at + 1] != '\n')))
      ++lines;
  }
  if (!text.empty() && text.back() != '\n' && text.back() != '\r') ++lines;
  return lines;
}

}  // namespace skev::bundle
