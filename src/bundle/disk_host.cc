#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "bundle/host.h"
#include "host/pieces.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

namespace skev::bundle {

namespace fs = std::filesystem;

EntryKind DiskHost::probe(const std::string& path) {
  std::error_code error;
  const auto status = fs::status(fs::path(path), error);
  if (error || status.type() == fs::file_type::not_found) return EntryKind::kMissing;
  if (status.type() == fs::file_type::regular) return EntryKind::kFile;
  if (status.type() == fs::file_type::directory) return EntryKind::kDirectory;
  return EntryKind::kOther;
}

void ReleaseFileBuffer::operator()(char* buffer) const {
#if !defined(_WIN32)
  if (mapped != 0) {
    ::munmap(buffer, mapped);
    return;
  }
#endif
  delete[] buffer;
}

FileBytes::Buffer FileBytes::allocate(std::size_t size, bool present) {
  (void)present;  // a buffer from new[] is made present as it is filled
#if defined(MAP_POPULATE)
  if (size >= (std::size_t{1} << 20)) {
#if defined(MADV_HUGEPAGE) && defined(MADV_POPULATE_WRITE)
    // In pages of 2 MiB where the system has them: the passes that follow
    // the tokens touch the text all over, and with small pages each touch
    // may miss the TLB. They are made present in one call as well.
    void* huge = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (huge != MAP_FAILED) {
      ::madvise(huge, size, MADV_HUGEPAGE);
      if (!present || ::madvise(huge, size, MADV_POPULATE_WRITE) == 0)
        return Buffer(static_cast<char*>(huge), ReleaseFileBuffer{size});
      ::munmap(huge, size);
    }
#endif
    void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (pages != MAP_FAILED) return Buffer(static_cast<char*>(pages), ReleaseFileBuffer{size});
  }
#endif
  return Buffer(std::make_unique_for_overwrite<char[]>(size).release(), ReleaseFileBuffer{});
}

FileBytes::FileBytes(std::string_view bytes) : data_(allocate(bytes.size())), size_(bytes.size()) {
  if (!bytes.empty()) std::memcpy(data_.get(), bytes.data(), bytes.size());
}

namespace {

// An open file's bytes, read to its end. `hint` (its size when opened) sizes
// the buffer, one byte over so that the read which finds the end needs no
// larger one; a file that grew meanwhile is read on, the buffer doubling. The
// buffer is not zeroed first: every byte kept was read into it.
template <typename ReadSome>
bool read_to_end(std::size_t hint, ReadSome read_some, FileBytes& bytes) {
  std::size_t capacity = hint + 1;
  auto buffer = FileBytes::allocate(capacity);
  std::size_t size = 0;
  for (;;) {
    if (size == capacity) {
      const std::size_t grown = capacity * 2;
      auto larger = FileBytes::allocate(grown);
      std::memcpy(larger.get(), buffer.get(), size);
      buffer = std::move(larger);
      capacity = grown;
    }
    const std::ptrdiff_t got = read_some(buffer.get() + size, capacity - size);
    if (got < 0) return false;
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  bytes = FileBytes(std::move(buffer), size);
  return true;
}

#if !defined(_WIN32)
// The `size` bytes of the file open at `fd`, read in pieces side by side,
// each piece's pages made present by the thread that reads it: clearing new
// pages and copying the file in are most of a big read's time. False when
// the file is not `size` bytes long as it is read (it changed meanwhile) or
// a read fails; the file's offset is then still where it was, for a read in
// one go that meets whatever the change brings.
bool read_side_by_side(int fd, std::size_t size, FileBytes& bytes) {
  const std::size_t count = std::min<std::size_t>(usable_cpus(), size >> 20);
  if (count < 2) return false;
  // One byte over, to find the end as a read in one go does.
  auto buffer = FileBytes::allocate(size + 1, false);
  char* const base = buffer.get();
  // Cuts at 2 MiB boundaries, so that no two threads clear the same large
  // page.
  constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(base);
  std::vector<std::size_t> cuts{0};
  for (std::size_t k = 1; k < count; ++k) {
    const std::uintptr_t at = (start + k * (size / count) + kLarge - 1) & ~(kLarge - 1);
    if (at - start < size && at - start > cuts.back()) cuts.push_back(at - start);
  }
  cuts.push_back(size);
  std::vector<char> whole(cuts.size() - 1, 0);
  run_pieces(whole.size(), [&](std::size_t k) {
    const std::size_t begin = cuts[k], length = cuts[k + 1] - begin;
#if defined(MADV_POPULATE_WRITE)
    // Where this fails, the pages are made present as the read fills them.
    const std::uintptr_t page = (start + begin) & ~std::uintptr_t{4095};
    ::madvise(reinterpret_cast<void*>(page), start + begin + length - page, MADV_POPULATE_WRITE);
#endif
    std::size_t got = 0;
    while (got < length) {
      const ssize_t some =
          ::pread(fd, base + begin + got, length - got, static_cast<off_t>(begin + got));
      if (some < 0 && errno == EINTR) continue;
      if (some <= 0) return;
      got += static_cast<std::size_t>(some);
    }
    whole[k] = 1;
  });
  for (const char piece : whole)
    if (!piece) return false;
  // The end is where it was when the file was opened.
  ssize_t more;
  do {
    more = ::pread(fd, base + size, 1, static_cast<off_t>(size));
  } while (more < 0 && errno == EINTR);
  if (more != 0) return false;
  bytes = FileBytes(std::move(buffer), size);
  return true;
}
#endif

bool read_file(const std::string& path, FileBytes& bytes, std::string& why,
               std::size_t side_by_side_bytes) {
#if defined(_WIN32)
  (void)side_by_side_bytes;  // read in one go
  std::FILE* file = _wfopen(fs::path(path).c_str(), L"rb");
  if (file == nullptr) {
    why = "cannot be read";
    return false;
  }
  std::error_code size_error;
  const auto size = fs::file_size(fs::path(path), size_error);
  const bool read = read_to_end(
      size_error ? 0 : static_cast<std::size_t>(size),
      [file](char* into, std::size_t room) -> std::ptrdiff_t {
        const std::size_t got = std::fread(into, 1, room, file);
        return got == 0 && std::ferror(file) ? -1 : static_cast<std::ptrdiff_t>(got);
      },
      bytes);
  std::fclose(file);
#else
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = "cannot be read";
    return false;
  }
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    // Replaced by something else since it was looked at.
    ::close(fd);
    why = "not a regular file";
    return false;
  }
  if (static_cast<std::size_t>(status.st_size) >= side_by_side_bytes &&
      read_side_by_side(fd, static_cast<std::size_t>(status.st_size), bytes)) {
    ::close(fd);
    return true;
  }
  const bool read = read_to_end(
      static_cast<std::size_t>(status.st_size),
      [fd](char* into, std::size_t room) -> std::ptrdiff_t {
        for (;;) {
          const ssize_t got = ::read(fd, into, room);
          if (got >= 0 || errno != EINTR) return static_cast<std::ptrdiff_t>(got);
        }
      },
      bytes);
  ::close(fd);
#endif
  if (!read) why = "read failed";
  return read;
}

}  // namespace

bool DiskHost::read(const std::string& path, FileBytes& bytes, std::string& why) {
  // Only regular files are read: a device or a pipe could give bytes without end.
  switch (probe(path)) {
    case EntryKind::kMissing:
      why = "no such file";
      return false;
    case EntryKind::kDirectory:
      why = "is a directory";
      return false;
    case EntryKind::kOther:
      why = "not a regular file";
      return false;
    case EntryKind::kFile:
      break;
  }
  return read_file(path, bytes, why, side_by_side_bytes_);
}

#if defined(_WIN32)
void StandardOutput::write_many(const std::string_view* parts, std::size_t count) {
  for (std::size_t i = 0; i < count && ok_; ++i) {
    std::string_view rest = parts[i];
    while (!rest.empty()) {
      const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(rest.size(), 1u << 30));
      const int wrote = ::_write(1, rest.data(), chunk);
      if (wrote <= 0) {
        ok_ = false;
        return;
      }
      rest.remove_prefix(static_cast<std::size_t>(wrote));
    }
  }
}
#else
namespace {

// Writes the parts to `fd` in order, gathered into as few calls as the
// system takes; false when a write fails.
bool write_gathered(int fd, const std::string_view* parts, std::size_t count) {
  std::vector<iovec> left;
  left.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (!parts[i].empty()) left.push_back({const_cast<char*>(parts[i].data()), parts[i].size()});
  }
#if defined(IOV_MAX)
  constexpr std::size_t kMostParts = IOV_MAX;
#else
  constexpr std::size_t kMostParts = 16;
#endif
  // About 2 MiB a call: a longer one now and then took ten times as long
  // in the kernel (a 12 MB bundle in one call: 3 ms mostly, 10 to 60 ms one
  // time in five; in calls of 1 to 4 MiB never).
  constexpr std::size_t kMostBytes = std::size_t{2} << 20;
  for (std::size_t at = 0; at < left.size();) {
    std::size_t n = 1, bytes = left[at].iov_len;
    while (at + n < left.size() && n < kMostParts && bytes + left[at + n].iov_len <= kMostBytes)
      bytes += left[at + n++].iov_len;
    const ssize_t wrote = ::writev(fd, left.data() + at, static_cast<int>(n));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    // A short write leaves the rest, from inside a part perhaps, for the next.
    auto done = static_cast<std::size_t>(wrote);
    while (at < left.size() && done >= left[at].iov_len) {
      done -= left[at].iov_len;
      ++at;
    }
    if (done > 0) {
      left[at].iov_base = static_cast<char*>(left[at].iov_base) + done;
      left[at].iov_len -= done;
    }
  }
  return true;
}

}  // namespace

void StandardOutput::write_many(const std::string_view* parts, std::size_t count) {
  if (ok_) ok_ = write_gathered(STDOUT_FILENO, parts, count);
}
#endif

namespace {

class DiskOutput : public OutputFile {
 public:
  // An empty `temporary`: the bytes go straight into `target`, which is
  // there and no regular file (a device such as /dev/null, a pipe), and
  // which is neither replaced nor removed.
  DiskOutput(fs::path target, fs::path temporary)
      : target_(std::move(target)), temporary_(std::move(temporary)) {
#if defined(_WIN32)
    out_.open(temporary_.empty() ? target_ : temporary_, std::ios::binary | std::ios::trunc);
    opened_ = static_cast<bool>(out_);
#else
    fd_ = temporary_.empty()
              ? ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC)
              : ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    opened_ = fd_ >= 0;
#endif
    // A temporary that could not be made is no file of ours to remove.
    committed_ = !opened_;
  }
  ~DiskOutput() override {
    if (!committed_) discard();
  }
  bool opened() const {
    return opened_;
  }

  void write(std::string_view bytes) override {
    write_many(&bytes, 1);
  }

  void write_many(const std::string_view* parts, std::size_t count) override {
#if defined(_WIN32)
    for (std::size_t i = 0; i < count; ++i)
      out_.write(parts[i].data(), static_cast<std::streamsize>(parts[i].size()));
#else
    if (!failed_) failed_ = !write_gathered(fd_, parts, count);
#endif
  }

  bool commit(std::string& why) override {
    if (!close_written()) {
      discard();
      why = "write failed";
      return false;
    }
    if (temporary_.empty()) {
      committed_ = true;
      return true;
    }
    std::error_code error;
    fs::rename(temporary_, target_, error);
    if (error) {
      discard();
      why = error.message();
      return false;
    }
    committed_ = true;
    return true;
  }

 private:
  // Whether every byte went into the file, which is closed.
  bool close_written() {
#if defined(_WIN32)
    out_.flush();
    const bool written = static_cast<bool>(out_);
    out_.close();
    return written && !out_.fail();
#else
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return closed && !failed_;
#endif
  }

  void discard() {
#if defined(_WIN32)
    if (out_.is_open()) out_.close();
#else
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
#endif
    std::error_code ignored;
    if (!temporary_.empty()) fs::remove(temporary_, ignored);
    committed_ = true;  // nothing is left to remove
  }

  fs::path target_, temporary_;
#if defined(_WIN32)
  std::ofstream out_;
#else
  int fd_ = -1;
  bool failed_ = false;
#endif
  bool opened_ = false;
  bool committed_ = false;
};

class MemoryOutput : public OutputFile {
 public:
  MemoryOutput(MemoryHost& host, std::string path) : host_(host), path_(std::move(path)) {}
  void write(std::string_view bytes) override { bytes_ += bytes; }
  bool commit(std::string&) override {
    host_.files[path_] = std::move(bytes_);
    return true;
  }

 private:
  MemoryHost& host_;
  std::string path_;
  std::string bytes_;
};

}  // namespace

std::unique_ptr<OutputFile> DiskHost::create(const std::string& path, std::string& why) {
  const fs::path target(path);
  if (probe(path) == EntryKind::kDirectory) {
    why = "is a directory";
    return nullptr;
  }
  // Written beside a regular file (or none) and renamed into place; into
  // anything else that is there, as it is: renamed over, /dev/null would
  // become a file.
  const bool special = probe(path) == EntryKind::kOther;
  fs::path temporary;
  if (!special) {
    temporary = target;
    temporary += ".skev-bundle-tmp";
  }
  auto output = std::make_unique<DiskOutput>(target, temporary);
  if (!output->opened()) {
    why = special ? "cannot open for writing" : "cannot create " + temporary.string();
    return nullptr;
  }
  return output;
}

EntryKind MemoryHost::probe(const std::string& path) {
  if (files.count(path)) return EntryKind::kFile;
  const auto other = others.find(path);
  return other == others.end() ? EntryKind::kMissing : other->second;
}

bool MemoryHost::read(const std::string& path, FileBytes& bytes, std::string& why) {
  const auto file = files.find(path);
  if (file != files.end()) {
    bytes = FileBytes(file->second);
    return true;
  }
  const auto kind = probe(path);
  why = kind == EntryKind::kDirectory ? "is a directory"
        : kind == EntryKind::kOther   ? "not a regular file"
                                      : "no such file";
  return false;
}

std::unique_ptr<OutputFile> MemoryHost::create(const std::string& path, std::string& why) {
  if (probe(path) == EntryKind::kDirectory || probe(path) == EntryKind::kOther) {
    why = "cannot be written";
    return nullptr;
  }
  return std::make_unique<MemoryOutput>(*this, path);
}

}  // namespace skev::bundle
