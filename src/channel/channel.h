// The two numbered text-file channels through which every file is read and
// written, and the text file format they share. Written lines end with CR LF.
// When read, CR ends a line and an LF right after it belongs to the line end;
// a lone LF is content, and so is a CR right after an LF of the same line;
// byte 0 is dropped; the first byte 26 ends the data. Operations raise
// RunFailure with the error numbers of the host's refusals and of misuse.
#ifndef SKEV_CHANNEL_CHANNEL_H_
#define SKEV_CHANNEL_CHANNEL_H_

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "host/channel_mode.h"
#include "host/host.h"
#include "text/byte_scan.h"
#include "text/text.h"

namespace skev {

// The channels by the role a run gives them.
inline constexpr int kReadChannel = 1;    // the file a reading pass walks through
inline constexpr int kOutputChannel = 1;  // skeved.inc while the block copier writes it
inline constexpr int kCopyChannel = 2;    // the include file the block copier reads from

class TextChannel {
 public:
  TextChannel() = default;
  TextChannel(const TextChannel&) = delete;
  TextChannel& operator=(const TextChannel&) = delete;

  bool is_open() const { return open_; }
  ChannelMode mode() const { return mode_; }
  const FileKey& key() const { return key_; }

 private:
  friend class Channels;

  bool open_ = false;
  ChannelMode mode_ = ChannelMode::Input;
  FileKey key_;
  FileHandle file_ = -1;

  // The bytes live in storage_; origin_ is its first address on a 64-byte
  // boundary and buffer_ where the channel's offsets count from, moved when
  // the rest of a line is kept (see read_line_slow).
  std::unique_ptr<char[]> storage_;
  char* origin_ = nullptr;
  char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;       // Input: next undelivered byte; Output: unused
  std::size_t end_ = 0;         // Input: end of the bytes read; Output: bytes waiting
  bool data_ended_ = false;     // end of file or a byte 26 has been met
  bool lf_may_follow_ = false;  // the last line ended with a CR whose LF is still unread
  std::string line_;            // a line that could not be handed out from the buffer
};

class Channels {
 public:
  static constexpr int kCount = 2;
  // 256 KiB by measurement: a quarter of the system calls of 64 KiB on big
  // files; larger buffers cost small runs their allocation.
  static constexpr std::size_t kDefaultBufferSize = 256 * 1024;
  // Reads land on such a boundary wherever the kept rest of a line allows.
  static constexpr std::size_t kAlignment = 64;

  // `buffer_size` is for tests that want lines to straddle refills.
  explicit Channels(Host& host, std::size_t buffer_size = kDefaultBufferSize);
  Channels(const Channels&) = delete;
  Channels& operator=(const Channels&) = delete;

  // Steps in order: empty name 52; name resolved (68, 64); channel already
  // open 55; same file as the other channel 55 (for Input only when the other
  // writes it); then the open itself. Output empties or creates the file.
  void open_channel(TextView name, int channel, ChannelMode mode);

  // True when no further line can be read; consumes nothing.
  bool at_end(int channel) {
    // Inline for the usual case, a line's first byte waiting in the buffer.
    if (channel >= 1 && channel <= kCount) {
      const TextChannel& in = channels_[channel - 1];
      if (in.open_ && in.mode_ == ChannelMode::Input && !in.lf_may_follow_ && in.begin_ < in.end_ &&
          in.buffer_[in.begin_] != '\x1a') {
        return false;
      }
    }
    return at_end_slow(channel);
  }

  // The next line, without its line end. The view stays valid until the next
  // operation on this channel. A line of 32767 bytes or more raises 5.
  TextView read_line(int channel) {
    // Inline for the common line: it and its CR lie in the buffer, with no
    // byte 0 or 26 and no LF right before the CR; it is handed out in place.
    if (channel >= 1 && channel <= kCount) {
      TextChannel& in = channels_[channel - 1];
      if (in.open_ && in.mode_ == ChannelMode::Input && !in.lf_may_follow_) {
        const char* const buffer = in.buffer_;
        const char* const start = buffer + in.begin_;
        const char* const limit = buffer + in.end_;
        const char* const cr = find_special_byte(start, limit);
        if (cr < limit && *cr == '\r' && cr - start < kMaxTextLength &&
            (cr == start || cr[-1] != '\n')) {
          const char* next = cr + 1;
          if (next < limit) {
            if (*next == '\n') ++next;
          } else {
            in.lf_may_follow_ = true;
          }
          in.begin_ = static_cast<std::size_t>(next - buffer);
          return TextView(start, static_cast<std::size_t>(cr - start));
        }
      }
    }
    return read_line_slow(channel);
  }

  // The text's bytes, then CR LF. A disk that takes fewer bytes raises 61
  // and closes the channel.
  void write_line(int channel, TextView text) {
    // Inline for a line that fits in the buffer's room.
    if (channel >= 1 && channel <= kCount) {
      TextChannel& out = channels_[channel - 1];
      if (out.open_ && out.mode_ == ChannelMode::Output &&
          out.end_ + text.size() + 2 <= out.capacity_) {
        char* const cursor = out.buffer_ + out.end_;
        if (!text.empty()) std::memcpy(cursor, text.data(), text.size());
        cursor[text.size()] = '\r';
        cursor[text.size() + 1] = '\n';
        out.end_ += text.size() + 2;
        return;
      }
    }
    write_line_slow(channel, text);
  }

  // Copies from the Input channel `from` to the Output channel `to` the lines
  // waiting in its buffer that a line-by-line copy would write byte for byte
  // the same: non-empty, holding no '#', ended by CR LF, without byte 0 or 26
  // or an LF just before the CR. Stops at the first other line; returns how
  // many lines it copied. A bulk path for long blocks such as mesh data.
  std::size_t copy_plain_lines(int from, int to);

  // Skips, on an Input channel, the lines waiting in its buffer that do not
  // hold `text` (no line end in it; empty skips nothing), as reading them one
  // by one would: each ended by CR LF, without byte 0 or 26 or an LF just
  // before the CR. Stops at the first other line; returns how many lines it
  // skipped. For passes that look only at lines holding a directive.
  std::size_t skip_lines_without(int channel, TextView text);

  // The bytes waiting in an Input channel's buffer from the next line's
  // start, for a pass that takes whole lines from them in one scan of its
  // own; empty when none wait or when the last line's LF is still unread.
  TextView waiting(int channel) {
    TextChannel& in = open_one(channel, ChannelMode::Input);
    if (in.lf_may_follow_) return {};
    return TextView(in.buffer_ + in.begin_, in.end_ - in.begin_);
  }

  // Takes the first `bytes` of waiting(). They must be lines that read
  // exactly as their bytes, as copy_plain_lines's do (empty ones too), so
  // that what follows reads as it would have line by line.
  void consume(int channel, std::size_t bytes) {
    open_one(channel, ChannelMode::Input).begin_ += bytes;
  }

  // Every byte written reaches the file; closing a closed channel does nothing.
  void close_channel(int channel);

  // Closes every open channel, ignoring failures: for the ends of the run,
  // which are already on their way out.
  void close_all_quietly();

  const TextChannel& channel(int number) const { return channels_[number - 1]; }

 private:
  TextChannel& open_one(int channel, ChannelMode expected);
  bool at_end_slow(int channel);
  TextView read_line_slow(int channel);
  void write_line_slow(int channel, TextView text);
  void write_bytes(TextChannel& out, const char* bytes, std::size_t size);
  std::size_t plain_run(const TextChannel& in, TextView excluded, bool empty_too,
                        std::size_t& lines) const;
  bool refill(TextChannel& in, std::size_t keep_from);
  void drop_pending_lf(TextChannel& in);
  void flush(TextChannel& out);
  [[noreturn]] void fail_and_close(TextChannel& ch, int error_number);

  Host& host_;
  std::size_t buffer_size_;
  TextChannel channels_[kCount];
};

}  // namespace skev

#endif  // SKEV_CHANNEL_CHANNEL_H_
