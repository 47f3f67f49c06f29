// The channels' line reader over arbitrary bytes, held line for line against
// the plain reader of reference.h.
//
// Input: a six-byte header, then the body.
//   byte 0   high nibble: how far to shift the buffer size down (small
//            buffers make lines straddle refills); low nibble: the most a
//            single read of the host hands over (0: everything asked for)
//   byte 1-3 the buffer size, 16 + (value % 69985) >> shift, so 16..70000
//   byte 4   the file is the body repeated 1 + byte 4 times (long lines
//            without long inputs), at most 256 KiB
//   byte 5   bit 0: ask at_end twice each time; bit 1: read the file a second
//            time after closing it; bit 2: use channel 2; bit 3: read it on
//            both channels at once, a line from each in turn
// The file lives in memory: the host below serves it and checks that every
// handle is used while open and closed exactly once.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "channel/channel.h"
#include "failure/run_failure.h"
#include "fuzz_support.h"
#include "host/host.h"
#include "reference.h"

namespace {

using skev::fuzz::fail;
using skev::fuzz::shown;

constexpr std::size_t kMaxFile = 256 * 1024;
constexpr std::size_t kReadLimits[16] = {0,  1,  2,  3,   5,   7,   13,   16,
                                         17, 31, 64, 100, 511, 512, 4096, 65537};

class MemoryHost : public skev::Host {
 public:
  MemoryHost(std::string file, std::size_t read_limit)
      : file_(std::move(file)), read_limit_(read_limit) {}

  skev::Text command_tail() override { fail("command_tail called"); }
  void ignore_interrupt() override {}
  void write_console(skev::TextView) override { fail("console written"); }
  bool stdin_is_console() override { return false; }
  bool stdout_is_console() override { return false; }
  void clear_console() override { fail("console cleared"); }
  void wait_for_key() override { fail("key awaited"); }

  skev::ResolvedName resolve_name(skev::TextView name) override {
    return {std::string(name), false};
  }
  skev::FileKey key_of(const skev::ResolvedName& name) override { return {true, 1, 1, name.path}; }
  skev::FileHandle open_file(const skev::ResolvedName&, skev::ChannelMode mode) override {
    FUZZ_CHECK(mode == skev::ChannelMode::Input, "file opened for output");
    const skev::FileHandle handle = next_handle_++;
    offsets_[handle] = 0;
    return handle;
  }
  skev::FileKey key_of_open(skev::FileHandle file, const skev::ResolvedName& name) override {
    FUZZ_CHECK(offsets_.count(file) == 1, "key of a handle that is not open");
    return key_of(name);
  }
  std::size_t read_file(skev::FileHandle file, char* buffer, std::size_t size) override {
    auto open = offsets_.find(file);
    FUZZ_CHECK(open != offsets_.end(), "read from a handle that is not open");
    // A read of nothing answers 0, which means the end of the file.
    FUZZ_CHECK(size > 0, "read asked for 0 bytes");
    std::size_t& offset = open->second;
    std::size_t got = std::min(size, file_.size() - offset);
    if (read_limit_ != 0) got = std::min(got, read_limit_);
    std::memcpy(buffer, file_.data() + offset, got);
    offset += got;
    return got;
  }
  void write_file(skev::FileHandle, const char*, std::size_t) override { fail("file written"); }
  void close_file(skev::FileHandle file, skev::ChannelMode) override {
    FUZZ_CHECK(offsets_.erase(file) == 1, "close of a handle that is not open");
  }

  std::size_t open_count() const { return offsets_.size(); }

 protected:
  void exit_process(int) override { fail("process ended"); }

 private:
  std::string file_;
  std::size_t read_limit_;
  std::map<skev::FileHandle, std::size_t> offsets_;
  skev::FileHandle next_handle_ = 3;
};

struct Reader {
  int channel;
  std::size_t next = 0;  // index of the next line expected
  bool done = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t header[6] = {};
  if (size > 0) std::memcpy(header, data, std::min<std::size_t>(size, sizeof header));
  const std::string body(reinterpret_cast<const char*>(data) + std::min<std::size_t>(size, 6),
                         size > 6 ? size - 6 : 0);

  const unsigned shift = header[0] >> 4;
  const std::size_t read_limit = kReadLimits[header[0] & 15];
  const std::uint32_t value = (std::uint32_t{header[1]} << 16) | (header[2] << 8) | header[3];
  const std::size_t buffer_size = 16 + ((value % 69985) >> shift);
  std::string file;
  for (int copy = 0; copy <= header[4] && file.size() < kMaxFile; ++copy)
    file += body;
  if (file.size() > kMaxFile) file.resize(kMaxFile);
  const bool at_end_twice = header[5] & 1;
  const int passes = header[5] & 2 ? 2 : 1;
  std::vector<int> channels;
  if (header[5] & 8) {
    channels = {1, 2};
  } else {
    channels = {header[5] & 4 ? 2 : 1};
  }

  const skev::fuzz::ReferenceLines expected = skev::fuzz::reference_lines(file);
  MemoryHost host(file, read_limit);
  skev::Channels reading(host, buffer_size);
  const auto setting = [&] {
    return " (buffer " + std::to_string(buffer_size) + ", reads of at most " +
           std::to_string(read_limit) + ", file " + std::to_string(file.size()) + " bytes)";
  };

  for (int pass = 0; pass < passes; ++pass) {
    std::vector<Reader> readers;
    for (int channel : channels) {
      reading.open_channel("IN.TXT", channel, skev::ChannelMode::Input);
      readers.push_back({channel});
    }
    for (bool any = true; any;) {
      any = false;
      for (Reader& reader : readers) {
        if (reader.done) continue;
        any = true;
        const auto where = [&] {
          return "channel " + std::to_string(reader.channel) + ", line " +
                 std::to_string(reader.next + 1);
        };
        const bool end = reading.at_end(reader.channel);
        if (at_end_twice) {
          FUZZ_CHECK(reading.at_end(reader.channel) == end,
                     "at_end changed its answer at " + where());
        }
        const bool end_expected = reader.next == expected.lines.size() && !expected.too_long;
        FUZZ_CHECK(end == end_expected,
                   "at_end gave " + std::to_string(end) + " at " + where() + setting());
        if (end) {
          FUZZ_CHECK(reading.at_end(reader.channel), "at_end false after the end at " + where());
          reader.done = true;
          continue;
        }
        try {
          const skev::TextView line = reading.read_line(reader.channel);
          FUZZ_CHECK(reader.next < expected.lines.size(),
                     "a line of " + std::to_string(line.size()) + " bytes read where one of " +
                         std::to_string(skev::fuzz::kLineLimit) + " or more stands, at " + where() +
                         setting());
          FUZZ_CHECK(line == expected.lines[reader.next],
                     "read " + shown(line) + " but the line is " +
                         shown(expected.lines[reader.next]) + " at " + where() + setting());
          ++reader.next;
        } catch (const skev::RunFailure& failure) {
          FUZZ_CHECK(failure.error_number == skev::kBadArgument && expected.too_long &&
                         reader.next == expected.lines.size(),
                     "read_line raised " + std::to_string(failure.error_number) + " at " + where() +
                         setting());
          reader.done = true;
        }
      }
    }
    for (const Reader& reader : readers)
      reading.close_channel(reader.channel);
    FUZZ_CHECK(host.open_count() == 0, "a file is still open after both channels were closed");
  }
  return 0;
}
