#include "scan/marking.h"

#include "text/byte_scan.h"

#include "run/run_ends.h"
#include "run/run_state.h"

namespace skev {

bool line_uses_name(TextView line, TextView name) {
  static const Text blank(1, kBlank);
  const Position p = find_from(1, line, name);
  if (p == 0) return false;
  const Position r = find_from(p, line, blank);
  const TextView word = r == 0 ? mid_view(line, p, kMaxTextLength) : mid_view(line, p, r - p);
  return texts_equal(word, name);
}

namespace {

NameMatcher& matcher_of(RunState& state) {
  if (!state.matcher) {
    std::vector<TextView> names;
    names.reserve(static_cast<std::size_t>(state.catalogue.name_count()));
    for (int id = 0; id < state.catalogue.name_count(); ++id)
      names.push_back(state.catalogue.name(id));
    state.matcher = std::make_unique<NameMatcher>(std::move(names));
    for (int id = 0; id < state.catalogue.name_count(); ++id) {
      if (state.catalogue.is_marked(id)) state.matcher->retire(id);
    }
  }
  return *state.matcher;
}

}  // namespace

void mark_line(RunState& state, TextView line) {
  DeclarationCatalogue& catalogue = state.catalogue;
#ifdef SKEV_STRAIGHTFORWARD_MARKING
  // One search per entry per line, every entry every time: the baseline the
  // benchmark measures the fast marking against.
  for (int slot = 1; slot <= catalogue.count(); ++slot) {
    const TextView name = catalogue.entry(slot).name;
    if (line_uses_name(line, name)) catalogue.mark(catalogue.id_of(name));
  }
  return;
#endif
  if (catalogue.unmarked_count() == 0) return;
  // The empty name's first occurrence is position 1 of any non-empty line, so
  // it is used exactly by the lines that begin with a blank.
  const int empty = catalogue.empty_name_id();
  if (empty >= 0 && !line.empty() && line.front() == kBlank) catalogue.mark(empty);
  NameMatcher& matcher = matcher_of(state);
  // A marked name never needs testing again: retiring it lets the matcher
  // stop early on the paths of names that are all marked.
  matcher.find_uses(
      line, [&](int id) { return catalogue.is_marked(id); },
      [&](int id) {
        catalogue.mark(id);
        matcher.retire(id);
      });
}

namespace {

// The scan behind mark_plain_lines. A line's candidate anchors are only
// collected while its bytes go by and tested once its line end shows that
// it reads as its bytes: a byte 0 dropped further on could make an earlier
// occurrence of a name.
class PlainLineMarker {
 public:
  PlainLineMarker(RunState& state, TextView bytes)
      : catalogue_(state.catalogue),
        matcher_(matcher_of(state)),
        empty_(state.catalogue.empty_name_id()),
        data_(bytes.data()),
        size_(bytes.size()) {}

  std::size_t run(std::uint64_t& lines) {
    std::size_t at = 0;
#if defined(__SSE2__)
    // Sixty-four bytes at a time: a mask of the blanks that can end an
    // anchor (a blank after a blank cannot: no indexed name holds one) and
    // one of the control bytes, among them those that end or spoil a line,
    // taken in order.
    for (; at + 64 <= size_; at += 64) {
      const Masks64 masks = masks_of_64(data_ + at, ' ');
      const std::uint64_t stops = masks.controls;
      const std::uint64_t blanks =
          masks.wanted & ~((masks.wanted << 1) | (at > 0 && data_[at - 1] == ' ' ? 1u : 0u));
      for (std::uint64_t events = blanks | stops; events != 0; events &= events - 1) {
        const auto bit = static_cast<unsigned>(__builtin_ctzll(events));
        const std::size_t i = at + bit;
        if ((stops >> bit & 1) != 0) {
          if (!is_special_byte(data_[i])) continue;  // an LF, a TAB, ...
          if (!end_line(i)) return line_start_;
          ++lines;
          // Its LF, and a blank that begins the next line, anchor nothing.
          events &= ~((std::uint64_t{2} << bit) | (blanks & (std::uint64_t{4} << bit)));
        } else if (i > line_start_ && !collect(i - 1)) {
          return line_start_;
        }
      }
    }
#endif
    for (; at < size_; ++at) {
      if (data_[at] == ' ') {
        if (at > line_start_ && data_[at - 1] != ' ' && !collect(at - 1)) return line_start_;
      } else if (is_special_byte(data_[at])) {
        if (!end_line(at)) return line_start_;
        ++lines;
      }
    }
    return line_start_;
  }

 private:
  static constexpr std::size_t kMaxAnchors = 256;

  // False when the line has more candidates than are kept.
  bool collect(std::size_t end) {
    if (!matcher_.may_end_name(data_ + line_start_, end - line_start_)) return true;
    if (anchor_count_ == kMaxAnchors) return false;
    anchors_[anchor_count_++] = end;
    return true;
  }

  // At a byte 0, 26 or CR at `i`: marks with the line it ends when that line
  // reads as its bytes; false, marking nothing, when not.
  bool end_line(std::size_t i) {
    if (data_[i] != '\r' || i + 1 >= size_ || data_[i + 1] != '\n') return false;
    if (i > line_start_ && data_[i - 1] == '\n') return false;
    if (i - line_start_ >= static_cast<std::size_t>(kMaxTextLength)) return false;
    if (i > line_start_) mark(TextView(data_ + line_start_, i - line_start_));
    line_start_ = i + 2;
    anchor_count_ = 0;
    return true;
  }

  void mark(TextView line) {
    if (empty_ >= 0 && line.front() == kBlank) catalogue_.mark(empty_);
    auto skip = [&](int id) { return catalogue_.is_marked(id); };
    auto use = [&](int id) {
      catalogue_.mark(id);
      matcher_.retire(id);
    };
    matcher_.start_line();
    for (std::size_t n = 0; n < anchor_count_; ++n)
      matcher_.test_anchor(line, anchors_[n] - line_start_, skip, use);
    matcher_.test_anchor(line, line.size() - 1, skip, use);
  }

  DeclarationCatalogue& catalogue_;
  NameMatcher& matcher_;
  const int empty_;
  const char* const data_;
  const std::size_t size_;
  std::size_t line_start_ = 0;
  std::size_t anchors_[kMaxAnchors];
  std::size_t anchor_count_ = 0;
};

}  // namespace

std::size_t mark_plain_lines(RunState& state, TextView bytes, std::uint64_t& lines) {
  if (bytes.empty()) return 0;
  return PlainLineMarker(state, bytes).run(lines);
}

std::uint64_t mark_lines_of(RunState& state, int channel) {
  Channels& channels = state.channels;
  std::uint64_t lines = 0;
  for (;;) {
#ifndef SKEV_STRAIGHTFORWARD_MARKING
    std::uint64_t plain = 0;
    channels.consume(channel, mark_plain_lines(state, channels.waiting(channel), plain));
    lines += plain;
    state.location.line += plain;
#endif
    if (channels.at_end(channel)) break;
    ++state.location.line;
    ++lines;
    mark_line(state, channels.read_line(channel));
  }
  return lines;
}

void mark_scene(RunState& state) {
  open_guarded(state, state.pov_argument, 1);
  mark_lines_of(state, 1);
  state.channels.close_channel(1);
}

}  // namespace skev
