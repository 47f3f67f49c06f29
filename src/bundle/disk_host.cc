#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "bundle/host.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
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

namespace {

// A regular file's bytes mapped, where the system maps files: the pages are
// read in once, with no copy and no zeroed buffer first. False when it
// cannot be done here (an empty file, a failed call, another system): the
// file is then read.
bool map_file(const std::string& path, FileBytes& bytes) {
#if defined(_WIN32)
  (void)path;
  (void)bytes;
  return false;
#else
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status;
  void* address = MAP_FAILED;
  std::size_t size = 0;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    size = static_cast<std::size_t>(status.st_size);
    int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
    flags |= MAP_POPULATE;
#endif
    address = ::mmap(nullptr, size, PROT_READ, flags, fd, 0);
  }
  ::close(fd);
  if (address == MAP_FAILED) return false;
  bytes.adopt_mapping(address, size);
  return true;
#endif
}

}  // namespace

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
  if (this != &other) {
    unmap();
    owned_ = std::move(other.owned_);
    mapped_ = other.mapped_;
    mapped_size_ = other.mapped_size_;
    other.mapped_ = nullptr;
    other.mapped_size_ = 0;
  }
  return *this;
}

void FileBytes::adopt_mapping(void* address, std::size_t size) {
  unmap();
  owned_.clear();
  mapped_ = address;
  mapped_size_ = size;
}

void FileBytes::unmap() {
#if !defined(_WIN32)
  if (mapped_) ::munmap(mapped_, mapped_size_);
#endif
  mapped_ = nullptr;
  mapped_size_ = 0;
}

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
  if (map_file(path, bytes)) return true;
  std::ifstream in(fs::path(path), std::ios::binary);
  if (!in) {
    why = "cannot be read";
    return false;
  }
  // All at once, into a buffer sized from the file's size, then whatever a
  // file still being written has beyond it: byte by byte and growing as it
  // went, reading cost more than all the bundling.
  std::error_code size_error;
  const auto size = fs::file_size(fs::path(path), size_error);
  std::string read;
  if (!size_error && size > 0) {
    read.resize(static_cast<std::size_t>(size));
    in.read(read.data(), static_cast<std::streamsize>(size));
    read.resize(static_cast<std::size_t>(in.gcount()));
  }
  char block[16 << 10];
  while (in) {
    in.read(block, sizeof block);
    read.append(block, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) {
    why = "read failed";
    return false;
  }
  bytes = FileBytes(std::move(read));
  return true;
}

namespace {

class DiskOutput : public OutputFile {
 public:
  DiskOutput(fs::path target, fs::path temporary)
      : target_(std::move(target)),
        temporary_(std::move(temporary)),
        out_(temporary_, std::ios::binary | std::ios::trunc) {
    // A temporary that could not be made is no file of ours to remove.
    committed_ = !out_;
  }
  ~DiskOutput() override {
    if (!committed_) discard();
  }
  bool opened() const { return static_cast<bool>(out_); }

  void write(std::string_view bytes) override {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  bool commit(std::string& why) override {
    out_.flush();
    if (!out_) {
      discard();
      why = "write failed";
      return false;
    }
    out_.close();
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
  void discard() {
    if (out_.is_open()) out_.close();
    std::error_code ignored;
    fs::remove(temporary_, ignored);
    committed_ = true;  // nothing is left to remove
  }

  fs::path target_, temporary_;
  std::ofstream out_;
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
  fs::path temporary = target;
  temporary += ".skev-bundle-tmp";
  auto output = std::make_unique<DiskOutput>(target, temporary);
  if (!output->opened()) {
    why = "cannot create " + temporary.string();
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
