#include "bundle/bundle_writer.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "bundle/byte_runs.h"
#include "bundle/tokenizer.h"
#include "host/pieces.h"

namespace skev::bundle {

namespace {

std::string_view line_end_of(std::string_view text) {
  const auto at = text.find_first_of("\r\n");
  if (at == std::string_view::npos) return "\n";
  if (text[at] == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? "\r\n" : "\r";
  return "\n";
}

// The bundle's bytes in order, as they reach the sink: counted, and their
// lines too when asked.
class Tail {
 public:
  Tail(ByteSink& sink, bool count_lines) : sink_(sink), count_lines_(count_lines) {}

  void give(std::string_view bytes) {
    if (bytes.empty()) return;
    count(bytes);
    sink_.write(bytes);
  }

  // The parts in order, gathered into as few writes as the sink makes.
  void give_many(const std::string_view* parts, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      count(parts[i]);
    sink_.write_many(parts, n);
  }

  Written finish() {
    if (count_lines_ && pending_cr_) ++written_.lines;
    if (count_lines_ && written_.bytes > 0 && last_ != '\n' && last_ != '\r') ++written_.lines;
    return written_;
  }

 private:
  void count(std::string_view bytes) {
    if (bytes.empty()) return;
    if (count_lines_) {
      // A CR counts when no LF follows it, so one that ends a piece is
      // settled by the next piece's first byte.
      for (const char c : bytes) {
        if (c == '\n' || (pending_cr_ && c != '\n')) ++written_.lines;
        pending_cr_ = c == '\r';
      }
    }
    written_.bytes += bytes.size();
    last_ = bytes.back();
  }

  ByteSink& sink_;
  const bool count_lines_;
  Written written_;
  char last_ = '\0';
  bool pending_cr_ = false;
};

// What a piece made, to be given to the tail in order: views into the
// source text and ranges of the bytes it owns.
struct Made {
  struct Slice {
    const char* source;  // null: `owned` from `at`
    std::size_t at, size;
  };
  std::vector<Slice> slices;
  std::string owned;
  std::string_view view(const Slice& slice) const {
    return slice.source != nullptr ? std::string_view(slice.source, slice.size)
                                   : std::string_view(owned).substr(slice.at, slice.size);
  }
};

// The output as it is made: bytes gather in a buffer that goes to the tail
// when full (one piece), or in the bytes a piece owns. The writer looks
// back only at the last byte written, which a piece is given at its start.
class Output {
 public:
  Output(Tail* tail, Made* made, std::size_t direct_bytes, char last)
      : tail_(tail),
        made_(made),
        direct_bytes_(made != nullptr ? direct_bytes : std::min(direct_bytes, kBuffer)),
        buffer_(made != nullptr ? made->owned : own_),
        last_(last) {
    if (tail_ != nullptr) buffer_.reserve(kBuffer);
  }

  char back() const { return buffer_.size() > given_ ? buffer_.back() : last_; }

  Output& operator+=(std::string_view bytes) {
    // A long span of the source goes out from where it lies: copying it into
    // the buffer only for the sink to copy it again was the writer's largest
    // cost where the scene is kept as it is.
    if (bytes.empty()) return *this;
    if (bytes.size() >= direct_bytes_ && (tail_ != nullptr || in_source(bytes))) {
      flush();
      if (tail_ != nullptr) {
        tail_->give(bytes);
      } else {
        made_->slices.push_back({bytes.data(), 0, bytes.size()});
      }
      last_ = bytes.back();
      return *this;
    }
    if (tail_ != nullptr && buffer_.size() + bytes.size() > kBuffer) flush();
    buffer_ += bytes;
    return *this;
  }
  void append(std::string_view bytes, std::size_t at, std::size_t count) {
    *this += bytes.substr(at, count);
  }

  void finish() { flush(); }

  // The text being written from: a piece holds views into it until it is
  // written, where bytes from anywhere else are copied.
  void set_source(std::string_view text) { source_ = text; }

 private:
  static constexpr std::size_t kBuffer = 256 << 10;

  void flush() {
    if (buffer_.size() == given_) return;
    last_ = buffer_.back();
    if (tail_ != nullptr) {
      tail_->give(buffer_);
      buffer_.clear();
      return;
    }
    // A piece's bytes stay in its buffer, which grows: they are given as a
    // range, not a view.
    made_->slices.push_back({nullptr, given_, buffer_.size() - given_});
    given_ = buffer_.size();
  }

  bool in_source(std::string_view bytes) const {
    return std::less_equal<>()(source_.data(), bytes.data()) &&
           std::less_equal<>()(bytes.data() + bytes.size(), source_.data() + source_.size());
  }

  Tail* const tail_;
  Made* const made_;
  std::string_view source_;
  const std::size_t direct_bytes_;
  std::string own_;
  std::string& buffer_;    // own_, or the piece's own bytes
  std::size_t given_ = 0;  // of a piece's bytes, those already in a slice
  char last_;
};

// Where the writer's state is known, so that what follows can be written
// apart from what comes before it: a step runs one unit's tokens from such
// a point to the next.
struct Step {
  enum Start : std::uint8_t {
    kUnitStart,     // the output ends a line, the unit's leading boundary written
    kAfterInclude,  // the include at `at - 2` has just been written whole
    kAfterToken,    // the kept token at `at - 1` (no data, not renamed) was the last written
  };
  enum Close : std::uint8_t {
    kIncludeStart,  // the include at `end` starts: up to its unit's leading boundary
    kUnitEnd,
    kCut,  // nothing: the next step goes on from the token at `end`
  };
  std::uint32_t unit;
  std::uint32_t at, end;  // its tokens in the unit's file
  std::uint32_t flat;     // the first one's place in the stream
  std::uint32_t gap_begin;
  std::uint32_t ended = 0;    // kAfterInclude: the unit just written
  std::uint32_t started = 0;  // kIncludeStart: the unit that starts
  Start start;
  Close close;
};

class Writer {
 public:
  Writer(const Inlined& inlined, const Plan& plan, const WriteOptions& options, Output& out,
         const std::vector<std::string_view>& line_ends)
      : in_(inlined), plan_(plan), options_(options), out_(out), line_ends_(line_ends) {}

  // Writes the step's tokens from the state its start names, then its close.
  void run(const Step& step);

 private:
  bool ends_line() const { return out_.back() == '\n' || out_.back() == '\r'; }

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

  const Inlined& in_;
  const Plan& plan_;
  const WriteOptions& options_;
  Output& out_;
  const std::vector<std::string_view>& line_ends_;  // each unit's
  std::deque<std::string> made_gaps_;  // gaps that leave_out_data makes, until the flush
  bool after_boundary_ = false;
};

void Writer::run(const Step& step) {
  const Unit& unit = in_.units[step.unit];
  const SourceFile& file = *unit.file;
  const bool keep_comments = step.unit == 0 || options_.keep_comments;
  const std::string_view text = file.text;
  const std::string_view line_end = line_ends_[step.unit];
  out_.set_source(text);
  std::uint32_t flat = step.flat;
  std::uint32_t gap_begin = step.gap_begin;
  Run run;
  // An include starts at the top of a line and the text after it does too.
  auto boundary = [&] {
    if (!ends_line()) out_ += line_end;
  };
  switch (step.start) {
    case Step::kUnitStart:
      after_boundary_ = step.unit > 0;
      break;
    case Step::kAfterInclude:
      if (options_.keep_comments) {
        boundary();
        out_ += "// ---- end " + in_.units[step.ended].file->path + " ----";
      }
      boundary();
      after_boundary_ = true;
      break;
    case Step::kAfterToken:
      after_boundary_ = false;
      break;
  }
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
  for (std::uint32_t at = step.at; at < step.end; ++at) {
    const Token& token = file.tokens[at];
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
  switch (step.close) {
    case Step::kIncludeStart: {
      run.gaps.push_back(text.substr(gap_begin, file.tokens[step.end].begin - gap_begin));
      flush(run, keep_comments, line_end);
      if (options_.keep_comments) {
        boundary();
        out_ += "// ---- begin " + in_.units[step.started].file->path + " ----";
      }
      if (!ends_line()) out_ += line_ends_[step.started];
      break;
    }
    case Step::kUnitEnd:
      run.gaps.push_back(text.substr(gap_begin));
      flush(run, keep_comments, line_end);
      if (step.unit > 0) boundary();
      break;
    case Step::kCut:
      break;
  }
}

// The steps of the whole bundle in output order, from a walk of the units:
// one from each unit's start or include's end to the next include or the
// unit's end, and those cut, at kept tokens about `cut_work` apart, where
// that token leaves the writer's state plain.
class StepPlan {
 public:
  // Where gaps are rewritten, a byte costs the writer about this many times
  // what one copied as it stands does.
  static constexpr std::size_t kRewriteCost = 8;

  StepPlan(const Inlined& inlined, const Plan& plan, const WriteOptions& options,
           std::size_t cut_work)
      : in_(inlined), plan_(plan), options_(options), cut_work_(cut_work) {
    line_ends.reserve(in_.units.size());
    for (const Unit& unit : in_.units)
      line_ends.push_back(line_end_of(unit.file->text));
    walk();
  }

  std::vector<Step> steps;
  // Each step's source bytes, times kRewriteCost where its gaps are
  // rewritten: what the pieces are shared out by.
  std::vector<std::size_t> work;
  std::vector<std::size_t> bytes;  // each step's source bytes
  std::vector<std::string_view> line_ends;

 private:
  struct Frame {
    std::uint32_t unit;
    std::map<std::uint32_t, int>::const_iterator include;
    Step next;  // the one that starts where the unit goes on
  };

  void walk() {
    std::vector<Frame> frames;
    const Unit& scene = in_.units[0];
    frames.push_back({0, scene.includes.begin(), first_step(0)});
    while (!frames.empty()) {
      Frame& frame = frames.back();
      const Unit& unit = in_.units[frame.unit];
      Step step = frame.next;
      if (frame.include == unit.includes.end()) {
        step.end = static_cast<std::uint32_t>(unit.file->tokens.size());
        step.close = Step::kUnitEnd;
        add(step);
        frames.pop_back();
        continue;
      }
      const std::uint32_t at = frame.include->first;
      const auto child = static_cast<std::uint32_t>(frame.include->second);
      step.end = at;
      step.close = Step::kIncludeStart;
      step.started = child;
      add(step);
      ++frame.include;
      Step& after = frame.next;
      after.at = at + 2;  // past the directive and the name
      after.flat = in_.units[child].flat_end;
      after.gap_begin = unit.file->tokens[at + 1].end;
      after.start = Step::kAfterInclude;
      after.ended = child;
      frames.push_back({child, in_.units[child].includes.begin(), first_step(child)});
    }
  }

  Step first_step(std::uint32_t unit) const {
    Step step{};
    step.unit = unit;
    step.at = 0;
    step.flat = in_.units[unit].flat_begin;
    step.gap_begin = 0;
    step.start = Step::kUnitStart;
    return step;
  }

  // Whether the state after the kept token at `at` is one a step may start
  // from: the run of gaps empty, no boundary pending, the last byte the
  // token's own.
  bool cuts_after(const SourceFile& file, bool verbatim, std::uint32_t at, std::uint32_t flat) {
    if (!plan_.keep[flat]) return false;
    const TokenKind kind = file.tokens[at].kind;
    // A data run's gaps may change and a stretch's tokens are written one by
    // one unless copied whole.
    if (kind == TokenKind::kData || (kind == TokenKind::kStretch && !verbatim)) return false;
    return plan_.renamed.empty() || plan_.renamed.count(flat) == 0;
  }

  // `step`, cut where its tokens run long.
  void add(Step step) {
    const SourceFile& file = *in_.units[step.unit].file;
    const std::vector<Token>& tokens = file.tokens;
    const bool verbatim = (step.unit == 0 || options_.keep_comments) && !options_.compact;
    const std::size_t cost = verbatim ? 1 : kRewriteCost;
    const std::size_t cut_bytes = cut_work_ == SIZE_MAX ? SIZE_MAX : cut_work_ / cost;
    while (cut_bytes != SIZE_MAX && step.at < step.end &&
           text_end(file, step) - step.gap_begin > cut_bytes) {
      const std::size_t target = step.gap_begin + cut_bytes;
      auto from = std::lower_bound(
          tokens.begin() + step.at, tokens.begin() + step.end, target,
          [](const Token& token, std::size_t offset) { return token.begin < offset; });
      auto at = static_cast<std::uint32_t>(from - tokens.begin());
      while (at < step.end && !cuts_after(file, verbatim, at, step.flat + (at - step.at)))
        ++at;
      if (at == step.end) break;
      Step head = step;
      head.end = at + 1;
      head.close = Step::kCut;
      push(head, file, cost);
      step.flat += at + 1 - step.at;
      step.at = at + 1;
      step.gap_begin = tokens[at].end;
      step.start = Step::kAfterToken;
    }
    push(step, file, cost);
  }

  static std::size_t text_end(const SourceFile& file, const Step& step) {
    return step.end < file.tokens.size() ? std::size_t{file.tokens[step.end].begin}
                                         : file.text.size();
  }

  void push(const Step& step, const SourceFile& file, std::size_t cost) {
    steps.push_back(step);
    bytes.push_back(text_end(file, step) - step.gap_begin);
    work.push_back(bytes.back() * cost);
  }

  const Inlined& in_;
  const Plan& plan_;
  const WriteOptions& options_;
  const std::size_t cut_work_;
};

// The pieces made side by side, each given to the tail once every piece
// before it has been: by whichever thread finishes the next one in order.
// Pieces are made ahead as fast as they can be while what they hold stays
// within a budget (a bundle may repeat an include many times, and be many
// times its input); past it, a piece waits for the writes, unless it is the
// next one to be written, which never waits.
class Committer {
 public:
  Committer(Tail& tail, std::size_t pieces, std::size_t budget)
      : tail_(tail), budget_(budget), made_(pieces), held_(pieces, 0), ready_(pieces, false) {}

  // Where `piece`, which holds about `bytes`, is to be made, once it may
  // start; null when a piece before it failed, so that nothing more is made.
  Made* start(std::size_t piece, std::size_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (piece != next_ && holding_ + bytes > budget_) {
      ++waiting_;
      room_.wait(lock, [&] { return broken_ || piece == next_ || holding_ + bytes <= budget_; });
      --waiting_;
    }
    if (broken_) return nullptr;
    holding_ += bytes;
    held_[piece] = bytes;
    return &made_[piece];
  }

  // A piece that failed: nothing from it on is written, and none waits.
  void fail() {
    std::lock_guard<std::mutex> lock(mutex_);
    broken_ = true;
    room_.notify_all();
  }

  void done(std::size_t piece) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_[piece] = true;
    if (committing_ || broken_) return;
    committing_ = true;
    // Whether the next piece is ready and leaving the role are settled under
    // one hold of the lock: a piece finished meanwhile is seen, or its
    // thread takes the role.
    while (next_ < made_.size() && ready_[next_]) {
      // Every piece ready from the next one on goes out in one gathered
      // write: the kernel takes a long write on larger pages.
      const std::size_t first = next_;
      std::size_t end = first;
      while (end < made_.size() && ready_[end])
        ++end;
      lock.unlock();
      try {
        parts_.clear();
        for (std::size_t p = first; p < end; ++p) {
          for (const Made::Slice& slice : made_[p].slices)
            parts_.push_back(made_[p].view(slice));
        }
        tail_.give_many(parts_.data(), parts_.size());
      } catch (...) {
        lock.lock();
        broken_ = true;  // nothing after a failed write is written
        committing_ = false;
        room_.notify_all();
        throw;
      }
      for (std::size_t p = first; p < end; ++p)
        made_[p] = Made();  // their bytes are no longer needed
      lock.lock();
      for (std::size_t p = first; p < end; ++p)
        holding_ -= held_[p];
      next_ = end;
      if (waiting_ > 0) room_.notify_all();
    }
    committing_ = false;
  }

 private:
  Tail& tail_;
  const std::size_t budget_;
  std::vector<Made> made_;
  std::vector<std::size_t> held_;  // what each piece was let start with
  std::vector<bool> ready_;
  std::vector<std::string_view> parts_;  // of the pieces being written
  std::size_t next_ = 0;
  std::size_t holding_ = 0;  // by the pieces started and not yet written
  std::size_t waiting_ = 0;
  bool committing_ = false;
  bool broken_ = false;
  std::mutex mutex_;
  std::condition_variable room_;  // the next piece to be written moved on
};

}  // namespace

Written write_bundle(const Inlined& inlined, const Plan& plan, const WriteOptions& options,
                     ByteSink& sink, bool count_lines) {
  Tail tail(sink, count_lines);
  const bool side_by_side = inlined.inlined_bytes >= options.side_by_side_bytes &&
                            (options.threads != 0 || pieces_for_cpus() > 1);
  const StepPlan steps(inlined, plan, options, side_by_side ? options.piece_bytes : SIZE_MAX);
  // Steps in pieces of about piece_bytes of work each: piece p runs steps
  // from firsts[p] up to firsts[p + 1].
  std::vector<std::size_t> firsts{0};
  if (side_by_side) {
    std::size_t work = 0;
    for (std::size_t s = 0; s + 1 < steps.steps.size(); ++s) {
      work += steps.work[s];
      if (work >= options.piece_bytes) {
        firsts.push_back(s + 1);
        work = 0;
      }
    }
  }
  firsts.push_back(steps.steps.size());
  const std::size_t pieces = firsts.size() - 1;
  // The last byte written before a step starts, as far as the writer looks.
  auto last_before = [&](const Step& step) {
    if (step.start != Step::kAfterToken) return '\n';
    const SourceFile& file = *inlined.units[step.unit].file;
    return file.text[file.tokens[step.at - 1].end - 1];
  };
  if (pieces == 1) {
    Output out(&tail, nullptr, options.direct_bytes, '\n');
    Writer writer(inlined, plan, options, out, steps.line_ends);
    for (const Step& step : steps.steps)
      writer.run(step);
    out.finish();
    return tail.finish();
  }
  std::size_t ahead_bytes = options.ahead_bytes;
  if (ahead_bytes == 0) {
    ahead_bytes = std::size_t{4} << 20;
    std::size_t input_bytes = 0;
    for (const SourceFile& file : inlined.files)
      input_bytes += file.text.size();
    ahead_bytes = std::max(ahead_bytes, input_bytes);
  }
  Committer committer(tail, pieces, ahead_bytes);
  run_pieces(
      pieces,
      [&](std::size_t piece) {
        const std::size_t first = firsts[piece];
        // Room for the piece's source text: what it writes seldom needs more.
        std::size_t bytes = 0;
        for (std::size_t s = first; s < firsts[piece + 1]; ++s)
          bytes += steps.bytes[s];
        Made* made = committer.start(piece, bytes);
        if (made == nullptr) return;
        try {
          made->owned.reserve(bytes);
          Output out(nullptr, made, options.piece_direct_bytes, last_before(steps.steps[first]));
          Writer writer(inlined, plan, options, out, steps.line_ends);
          for (std::size_t s = first; s < firsts[piece + 1]; ++s)
            writer.run(steps.steps[s]);
          out.finish();
        } catch (...) {
          committer.fail();
          throw;
        }
        committer.done(piece);
      },
      options.threads);
  return tail.finish();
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
