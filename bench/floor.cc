/*
 * Moves bytes with plain open, read and write calls to set the least I/O time a program could
 * need. One entry point parses floor.plan and replays a multi-pass job, filtering the includes'
 * byte ranges by level in every writing pass. The other reads its inputs once and writes a given
 * number of bytes. Both share the page-aligned buffers and the read and write helpers, and end the
 * process through fatal() when a call fails.
 */
#include "floor.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bench_common.h"
#include "workloads.h"

namespace skev_bench {

// Not const: run() may set it from an argument, which must happen before the buffers are
// allocated, as their size and every later read use it.
std::size_t kFloorChunk = 128 * 1024;

namespace {

// The floor's buffers start on a page: copies from the page cache into a
// misaligned buffer cost the kernel a fifth more cycles, and a floor must
// be the cheapest way to move the bytes.
struct FreeAligned {
  // Memory from aligned_alloc must go back through free, not delete.
  void operator()(char* data) const { std::free(data); }
};
using Buffer = std::unique_ptr<char, FreeAligned>;

Buffer aligned_buffer() {
  // aligned_alloc takes only whole multiples of the alignment.
  void* data = std::aligned_alloc(4096, (kFloorChunk + 4095) / 4096 * 4096);
  if (data == nullptr) fatal("floor: out of memory");
  return Buffer(static_cast<char*>(data));
}

void floor_read(const char* name, char* buffer) {
  const int file = ::open(name, O_RDONLY | O_CLOEXEC);
  if (file < 0) fatal(std::string("floor: cannot open ") + name);
  ssize_t got;
  // The body is empty because the bytes are dropped; 0 ends the loop at end of file and -1 reaches
  // the check below.
  while ((got = ::read(file, buffer, kFloorChunk)) > 0) {
  }
  if (got < 0) fatal(std::string("floor: cannot read ") + name);
  ::close(file);
}

// A write may take fewer bytes than asked, so it goes on from where the last one stopped; size 0
// makes no call.
void floor_write_all(int file, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(file, data, size);
    if (put <= 0) fatal("floor: cannot write");
    data += put;
    size -= static_cast<std::size_t>(put);
  }
}

}  // namespace

int run_floor() {
  struct Include {
    std::string name;
    std::vector<Range> ranges;
  };
  std::string scene;
  int writes = 0;
  std::vector<Include> includes;
  FILE* plan = std::fopen("floor.plan", "r");
  if (plan == nullptr) fatal("floor: no floor.plan");
  char text[4096];
  while (std::fgets(text, sizeof text, plan) != nullptr) {
    char word[16];
    char name[4000];
    Range r;
    // Tried first, since the two-word pattern below would match a range line too. A range belongs
    // to the include line before it, which must therefore come first.
    if (std::sscanf(text, "range %" SCNu64 " %" SCNu64 " %d", &r.offset, &r.length, &r.level) ==
        3) {
      includes.back().ranges.push_back(r);
    } else if (std::sscanf(text, "%15s %3999s", word, name) == 2) {
      if (std::strcmp(word, "scene") == 0) scene = name;
      if (std::strcmp(word, "writes") == 0) writes = std::atoi(name);
      if (std::strcmp(word, "include") == 0) includes.push_back({name, {}});
    }
  }
  std::fclose(plan);

  const auto in = aligned_buffer();
  const auto out = aligned_buffer();
  floor_read(scene.c_str(), in.get());
  for (const Include& inc : includes)
    floor_read(inc.name.c_str(), in.get());
  floor_read(scene.c_str(), in.get());
  for (int w = 0; w < writes; ++w) {
    const int levels = writes - 2;
    // The last two passes share the top stage: with 4 writes, levels is 2 and the stages are 0, 1,
    // 2, 2.
    const int stage = std::min(w, levels);
    const int file = ::open("floor.out", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file < 0) fatal("floor: cannot create floor.out");
    std::size_t waiting = 0;
    // Gathers small ranges into full chunks: with 131000 of 131072 bytes waiting, a 200-byte piece
    // gives 72, flushes, then leaves 128 waiting.
    const auto put = [&](const char* data, std::size_t size) {
      while (size > 0) {
        const std::size_t room = std::min(size, kFloorChunk - waiting);
        std::memcpy(out.get() + waiting, data, room);
        waiting += room;
        data += room;
        size -= room;
        if (waiting == kFloorChunk) {
          floor_write_all(file, out.get(), waiting);
          waiting = 0;
        }
      }
    };
    for (const Include& inc : includes) {
      const int source = ::open(inc.name.c_str(), O_RDONLY | O_CLOEXEC);
      if (source < 0) fatal("floor: cannot open " + inc.name);
      std::uint64_t at = 0;
      std::size_t next = 0;
      ssize_t got;
      while ((got = ::read(source, in.get(), kFloorChunk)) > 0) {
        const std::uint64_t end = at + static_cast<std::uint64_t>(got);
        // Needs ranges sorted by offset, as next only moves forward.
        while (next < inc.ranges.size() && inc.ranges[next].offset < end) {
          const Range& r = inc.ranges[next];
          const std::uint64_t from = std::max(r.offset, at);
          const std::uint64_t to = std::min(r.offset + r.length, end);
          if (r.level <= stage && from < to) put(in.get() + (from - at), to - from);
          // A range running past this chunk stays current, so the next read copies its remainder.
          if (r.offset + r.length > end) break;
          ++next;
        }
        at = end;
      }
      ::close(source);
    }
    // Flushes the last, partly filled chunk.
    floor_write_all(file, out.get(), waiting);
    ::close(file);
    floor_read("floor.out", in.get());
  }
  return 0;
}

int run_once_floor(std::uint64_t output_bytes, const std::vector<std::string>& inputs) {
  const auto in = aligned_buffer();
  for (const std::string& name : inputs)
    floor_read(name.c_str(), in.get());
  const int file = ::open("floor-once.out", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file < 0) fatal("floor: cannot create floor-once.out");
  while (output_bytes > 0) {
    // Only the count matters, not the content: 300000 bytes go out as 131072, 131072 and 37856 at
    // the default chunk.
    const std::size_t size =
        static_cast<std::size_t>(std::min<std::uint64_t>(output_bytes, kFloorChunk));
    floor_write_all(file, in.get(), size);
    output_bytes -= size;
  }
  ::close(file);
  return 0;
}

}  // namespace skev_bench
