#include "channel/channel.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "failure/run_failure.h"
#include "text/byte_scan.h"

namespace skev {

Channels::Channels(Host& host, std::size_t buffer_size)
    : host_(host), buffer_size_(buffer_size < 16 ? 16 : buffer_size) {}

TextChannel& Channels::open_one(int number, ChannelMode expected) {
  if (number < 1 || number > kCount) raise_failure(kBadChannel);
  TextChannel& ch = channels_[number - 1];
  if (!ch.open_) raise_failure(kBadChannel);
  if (ch.mode_ != expected) raise_failure(kBadChannelMode);
  return ch;
}

void Channels::open_channel(TextView name, int number, ChannelMode mode) {
  if (name.empty() || number < 1 || number > kCount) raise_failure(kBadChannel);
  const ResolvedName resolved = host_.resolve_name(name);
  TextChannel& ch = channels_[number - 1];
  if (ch.open_) raise_failure(kChannelInUse);
  const TextChannel& other = channels_[2 - number];
  if (other.open_ && (mode == ChannelMode::Output || other.mode_ == ChannelMode::Output)) {
    if (same_file(host_.key_of(resolved), other.key_)) raise_failure(kChannelInUse);
  }
  const FileHandle file = host_.open_file(resolved, mode);
  if (!ch.storage_) {
    try {
      // Left uninitialised: a small file's run touches only the pages it reads into.
      ch.storage_.reset(new char[buffer_size_ + 2 * kAlignment]);
      const auto at = reinterpret_cast<std::uintptr_t>(ch.storage_.get());
      ch.origin_ = ch.storage_.get() + ((kAlignment - at % kAlignment) % kAlignment);
      ch.capacity_ = buffer_size_;
    } catch (const std::bad_alloc&) {
      try {
        host_.close_file(file, ChannelMode::Input);
      } catch (const RunFailure&) {
      }
      raise_failure(kNoChannelMemory);
    }
  }
  ch.key_ = host_.key_of_open(file, resolved);
  ch.buffer_ = ch.origin_;
  ch.file_ = file;
  ch.mode_ = mode;
  ch.begin_ = 0;
  ch.end_ = 0;
  ch.data_ended_ = false;
  ch.lf_may_follow_ = false;
  ch.line_.clear();
  ch.open_ = true;
}

void Channels::fail_and_close(TextChannel& ch, int error_number) {
  ch.open_ = false;
  ch.end_ = 0;
  try {
    host_.close_file(ch.file_, ChannelMode::Input);
  } catch (const RunFailure&) {
  }
  raise_failure(error_number);
}

// Reads more bytes into [end_, capacity_). False at the end of the data.
bool Channels::refill(TextChannel& in, std::size_t space_from) {
  if (in.data_ended_) return false;
  std::size_t got = 0;
  try {
    got = host_.read_file(in.file_, in.buffer_ + space_from, in.capacity_ - space_from);
  } catch (const RunFailure& failure) {
    fail_and_close(in, failure.error_number);
  }
  if (got == 0) {
    in.data_ended_ = true;
    return false;
  }
  in.end_ = space_from + got;
  return true;
}

// The LF of a CR LF line end may arrive only with the next read.
void Channels::drop_pending_lf(TextChannel& in) {
  if (!in.lf_may_follow_) return;
  in.lf_may_follow_ = false;
  if (in.begin_ == in.end_) {
    in.begin_ = in.end_ = 0;
    in.buffer_ = in.origin_;
    if (!refill(in, 0)) return;
  }
  if (in.buffer_[in.begin_] == '\n') ++in.begin_;
}

bool Channels::at_end_slow(int number) {
  TextChannel& in = open_one(number, ChannelMode::Input);
  drop_pending_lf(in);
  if (in.begin_ == in.end_) {
    in.begin_ = in.end_ = 0;
    in.buffer_ = in.origin_;
    if (!refill(in, 0)) return true;
  }
  if (in.buffer_[in.begin_] == '\x1a') {
    in.data_ended_ = true;
    in.end_ = in.begin_;
    return true;
  }
  return false;
}

TextView Channels::read_line_slow(int number) {
  TextChannel& in = open_one(number, ChannelMode::Input);
  drop_pending_lf(in);
  char* buffer = in.buffer_;
  bool spilled = false;  // the line so far is in line_, not in the buffer
  std::size_t start = in.begin_;
  std::size_t cursor = in.begin_;
  std::size_t content_end = 0;
  Position length = 0;
  bool after_lf = false;  // the byte taken last was an LF appended to this line
  for (;;) {
    if (cursor == in.end_) {
      if (spilled) {
        in.end_ = cursor = 0;
        in.buffer_ = buffer = in.origin_;
      } else {
        // Keep the line's bytes in the buffer so it can be handed out whole,
        // placed so that the bytes read after them land on a 64-byte
        // boundary: the system copies a file's bytes to such an address at
        // up to half as much again the speed. The read asks for as many
        // bytes as ever.
        if (start > 0) {
          const std::size_t kept = cursor - start;
          char* const moved = in.origin_ + (kAlignment - kept % kAlignment) % kAlignment;
          std::memmove(moved, buffer + start, kept);
          in.buffer_ = buffer = moved;
          cursor = kept;
          start = 0;
        }
        in.end_ = cursor;
        if (cursor == in.capacity_) {
          in.line_.assign(buffer, cursor);
          spilled = true;
          in.end_ = cursor = 0;
          in.buffer_ = buffer = in.origin_;
        }
      }
      if (!refill(in, cursor)) {
        content_end = cursor;
        break;
      }
      continue;
    }
    const char* special = find_special_byte(buffer + cursor, buffer + in.end_);
    const auto run = static_cast<std::size_t>(special - (buffer + cursor));
    if (run > 0) {
      length += static_cast<Position>(run);
      if (length >= kMaxTextLength) raise_failure(kBadArgument);
      if (spilled) in.line_.append(buffer + cursor, run);
      after_lf = buffer[cursor + run - 1] == '\n';
      cursor += run;
      continue;
    }
    const char byte = buffer[cursor];
    if (byte == '\x1a') {
      in.data_ended_ = true;
      in.end_ = cursor;
      content_end = cursor;
      break;
    }
    ++cursor;
    if (byte == '\0') {
      if (!spilled) {
        in.line_.assign(buffer + start, cursor - 1 - start);
        spilled = true;
      }
      after_lf = false;
      continue;
    }
    // A CR.
    if (after_lf) {
      if (++length >= kMaxTextLength) raise_failure(kBadArgument);
      if (spilled) in.line_ += '\r';
      after_lf = false;
      continue;
    }
    content_end = cursor - 1;
    if (cursor < in.end_) {
      if (buffer[cursor] == '\n') ++cursor;
    } else {
      in.lf_may_follow_ = true;
    }
    break;
  }
  in.begin_ = cursor;
  if (spilled) return in.line_;
  return TextView(buffer + start, content_end - start);
}

void Channels::flush(TextChannel& out) {
  if (out.end_ == 0) return;
  try {
    host_.write_file(out.file_, out.buffer_, out.end_);
  } catch (const RunFailure& failure) {
    fail_and_close(out, failure.error_number);
  }
  out.end_ = 0;
}

void Channels::write_line_slow(int number, TextView text) {
  TextChannel& out = open_one(number, ChannelMode::Output);
  if (out.end_ + text.size() + 2 > out.capacity_) {
    flush(out);
    if (text.size() + 2 > out.capacity_) {
      try {
        host_.write_file(out.file_, text.data(), text.size());
      } catch (const RunFailure& failure) {
        fail_and_close(out, failure.error_number);
      }
      text = {};
    }
  }
  char* cursor = out.buffer_ + out.end_;
  if (!text.empty()) std::memcpy(cursor, text.data(), text.size());
  cursor[text.size()] = '\r';
  cursor[text.size() + 1] = '\n';
  out.end_ += text.size() + 2;
}

void Channels::write_bytes(TextChannel& out, const char* bytes, std::size_t size) {
  if (out.end_ + size > out.capacity_) {
    flush(out);
    if (size > out.capacity_) {
      try {
        host_.write_file(out.file_, bytes, size);
      } catch (const RunFailure& failure) {
        fail_and_close(out, failure.error_number);
      }
      return;
    }
  }
  std::memcpy(out.buffer_ + out.end_, bytes, size);
  out.end_ += size;
}

namespace {

#if !defined(__SSE2__)
struct BaselineMasks {};
#endif

// The end of the run of lines from `begin` that read exactly as their bytes
// before a CR LF: no byte 0 or 26, no occurrence of `excluded` (not empty),
// no LF just before the CR, and (unless `empty_too`) not empty. Counts them
// in `lines`. One scan of the buffer, sixty-four bytes at a time
// (`Masks::of` and `Masks::plain`, see byte_scan.h).
template <typename Masks, bool kGroups = false>
std::size_t plain_run_of(const char* buffer, std::size_t begin, std::size_t limit,
                         TextView excluded, bool empty_too, std::size_t& lines) {
  const char first = excluded.front();
  const TextView rest = excluded.substr(1);
  std::size_t line_start = begin;
  // At a byte that may end or spoil the line from line_start: false when the
  // run stops there, else the line is counted and the next one begins.
  const auto line_end = [&](std::size_t i) {
    if (buffer[i] != '\r' || i + 1 >= limit || buffer[i + 1] != '\n') return false;
    if (i == line_start ? !empty_too : buffer[i - 1] == '\n') return false;
    if (i - line_start >= static_cast<std::size_t>(kMaxTextLength)) return false;
    ++lines;
    line_start = i + 2;
    return true;
  };
  // At the first byte of `excluded`: whether `excluded` may begin there. Its
  // bytes hold no line end, so a whole match lies in the line.
  // A text of eight bytes ("#include") is compared in one load.
  std::uint64_t eight = 0;
  if (excluded.size() == 8) std::memcpy(&eight, excluded.data(), 8);
  const auto may_occur = [&](std::size_t i) {
    if (rest.empty() || i + excluded.size() > limit) return true;
    if (excluded.size() == 8) {
      std::uint64_t here;
      std::memcpy(&here, buffer + i, 8);
      return here == eight;
    }
    return std::memcmp(buffer + i + 1, rest.data(), rest.size()) == 0;
  };
  std::size_t at = begin;
#if defined(__SSE2__)
  // The closer look at a block for a one-byte `excluded`, which stops the
  // run wherever it occurs: the verdict of each byte taken one by one, in
  // masks, so that no branch follows the bytes. Takes the lines that end
  // before the first byte that stops the run; false when there is one.
  const auto closer_look = [&](std::size_t at, const Masks64& masks) {
    // Bytes before line_start belong to a line end already taken; a line
    // begun in an earlier block begins nowhere in this one.
    const bool begins_here = line_start >= at;
    const std::size_t skip = begins_here ? line_start - at : 0;
    const std::uint64_t live = skip < 64 ? ~std::uint64_t{0} << skip : 0;
    const std::uint64_t cr = masks.cr & live;
    std::uint64_t stops = masks.wanted & live;
    for (std::uint64_t other = masks.controls & ~masks.cr & ~masks.lf & live; other != 0;
         other &= other - 1) {
      const auto bit = static_cast<unsigned>(__builtin_ctzll(other));
      if (is_special_byte(buffer[at + bit])) stops |= std::uint64_t{1} << bit;
    }
    const std::uint64_t next_lf = at + 64 < limit && buffer[at + 64] == '\n' ? 1 : 0;
    stops |= cr & ~((masks.lf >> 1) | next_lf << 63);
    const std::uint64_t lf_before = (masks.lf << 1) | (at > 0 && buffer[at - 1] == '\n' ? 1 : 0);
    // Where lines begin, as long as every line end so far was taken.
    const std::uint64_t starts =
        (cr << 2) | (begins_here && skip < 64 ? std::uint64_t{1} << skip : 0);
    stops |= empty_too ? cr & lf_before & ~starts : cr & (lf_before | starts);
    if (cr != 0 && at + static_cast<std::size_t>(__builtin_ctzll(cr)) - line_start >=
                       static_cast<std::size_t>(kMaxTextLength)) {
      stops |= cr & (~cr + 1);
    }
    const std::uint64_t taken = cr & (stops != 0 ? (stops & (~stops + 1)) - 1 : ~std::uint64_t{0});
    if (taken != 0) {
      lines += static_cast<std::size_t>(__builtin_popcountll(taken));
      line_start = at + 65 - static_cast<std::size_t>(__builtin_clzll(taken));
    }
    return stops == 0;
  };
  // A block whose byte before is an LF (or one of this run) needs no other
  // byte outside it to be taken: `begin` starts a line.
  const bool look_first = begin > 0 && buffer[begin - 1] == '\n';
  for (; at + 64 <= limit; at += 64) {
    // Most blocks are plain lines from end to end: a cheap look takes them,
    // in a loop of its own until a block needs the closer look below.
    if (at > begin || look_first) {
      const auto take = [&](std::size_t block, std::uint64_t cr, std::uint64_t hits) {
        for (; hits != 0; hits &= hits - 1) {
          if (may_occur(block + static_cast<std::size_t>(__builtin_ctzll(hits)))) return false;
        }
        std::uint64_t taken = 0;
        if (!take_checked_block(buffer, block, limit, cr, empty_too, line_start, taken)) {
          return false;
        }
        lines += static_cast<std::size_t>(taken);
        return true;
      };
      // In the grouped form, four blocks and then groups of four while
      // they are taken: a stop near the run's start costs no group's look.
      for (;;) {
        const std::size_t group_end = at + 256;
        if (!kGroups || group_end > limit) {
          at = Masks::plain_blocks(buffer, at, limit, first, take);
          break;
        }
        at = Masks::plain_blocks(buffer, at, group_end, first, take);
        if (at != group_end) break;
        at = Masks::plain_groups(buffer, at, limit, first, may_occur, line_start, lines);
      }
      if (at + 64 > limit) break;
    }
    const Masks64 masks = Masks::of(buffer + at, first);
    if (rest.empty()) {
      if (!closer_look(at, masks)) return line_start;
      continue;
    }
    for (std::uint64_t events = masks.wanted | masks.controls; events != 0; events &= events - 1) {
      const std::size_t i = at + static_cast<std::size_t>(__builtin_ctzll(events));
      if (i < line_start) continue;  // the LF of a line end just taken
      if (buffer[i] == first) {
        if (may_occur(i)) return line_start;
        continue;
      }
      if (!is_special_byte(buffer[i])) continue;  // an LF, a TAB, ...
      if (!line_end(i)) return line_start;
    }
  }
#endif
  for (; at < limit; ++at) {
    if (at < line_start) continue;
    if (buffer[at] == first) {
      if (may_occur(at)) return line_start;
      continue;
    }
    if (is_special_byte(buffer[at]) && !line_end(at)) return line_start;
  }
  return line_start;
}

#if defined(SKEV_WIDE_SCANS)
SKEV_WIDE_TARGET __attribute__((flatten)) std::size_t wide_plain_run_of(
    const char* buffer, std::size_t begin, std::size_t limit, TextView excluded, bool empty_too,
    std::size_t& lines) {
  return plain_run_of<WideMasks>(buffer, begin, limit, excluded, empty_too, lines);
}

// For a skip of lines without a longer text, which goes on past the lines
// holding its first byte alone: its runs are long enough for groups.
SKEV_WIDE_TARGET __attribute__((flatten)) std::size_t wide_grouped_run_of(const char* buffer,
                                                                          std::size_t begin,
                                                                          std::size_t limit,
                                                                          TextView excluded,
                                                                          std::size_t& lines) {
  return plain_run_of<WideMasks, true>(buffer, begin, limit, excluded, true, lines);
}
#endif

}  // namespace

std::size_t Channels::plain_run(const TextChannel& in, TextView excluded, bool empty_too,
                                std::size_t& lines) const {
  lines = 0;
  if (in.lf_may_follow_) return in.begin_;
#if defined(SKEV_WIDE_SCANS)
  if (wide_scans() && empty_too && excluded.size() > 1) {
    return wide_grouped_run_of(in.buffer_, in.begin_, in.end_, excluded, lines);
  }
  if (wide_scans()) {
    return wide_plain_run_of(in.buffer_, in.begin_, in.end_, excluded, empty_too, lines);
  }
#endif
  return plain_run_of<BaselineMasks>(in.buffer_, in.begin_, in.end_, excluded, empty_too, lines);
}

std::size_t Channels::copy_plain_lines(int from, int to) {
  TextChannel& in = open_one(from, ChannelMode::Input);
  TextChannel& out = open_one(to, ChannelMode::Output);
  std::size_t lines = 0;
  const std::size_t end = plain_run(in, "#", false, lines);
  if (lines == 0) return 0;
  // Such lines are written back as their bytes and CR LF: exactly the bytes
  // they came in as.
  write_bytes(out, in.buffer_ + in.begin_, end - in.begin_);
  in.begin_ = end;
  return lines;
}

std::size_t Channels::skip_lines_without(int number, TextView text) {
  if (text.empty()) return 0;
  TextChannel& in = open_one(number, ChannelMode::Input);
  std::size_t lines = 0;
  in.begin_ = plain_run(in, text, true, lines);
  return lines;
}

void Channels::close_channel(int number) {
  if (number < 1 || number > kCount) return;
  TextChannel& ch = channels_[number - 1];
  if (!ch.open_) return;
  if (ch.mode_ == ChannelMode::Output) flush(ch);
  ch.open_ = false;
  ch.end_ = 0;
  ch.begin_ = 0;
  host_.close_file(ch.file_, ch.mode_);
}

void Channels::close_all_quietly() {
  for (int number = 1; number <= kCount; ++number) {
    try {
      close_channel(number);
    } catch (const RunFailure&) {
    }
  }
}

}  // namespace skev
