// What skev-bundle needs from the world: looking at a name, reading a file
// whole, and writing an output file that is put in place when finished. The disk host is the
// real one; the memory host lets tests and fuzzers run the whole program
// without touching the disk.
#ifndef SKEV_BUNDLE_HOST_H_
#define SKEV_BUNDLE_HOST_H_

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace skev::bundle {

enum class EntryKind { kMissing, kFile, kDirectory, kOther };

// The bytes of a file read whole: held in memory, or mapped from the file
// where the system allows it, so that they are neither copied nor zeroed
// first. Move-only; a mapping is let go with it.
class FileBytes {
 public:
  FileBytes() = default;
  explicit FileBytes(std::string bytes) : owned_(std::move(bytes)) {}
  FileBytes(FileBytes&& other) noexcept { *this = std::move(other); }
  FileBytes& operator=(FileBytes&& other) noexcept;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes() { unmap(); }

  std::string_view view() const {
    return mapped_ ? std::string_view(static_cast<const char*>(mapped_), mapped_size_)
                   : std::string_view(owned_);
  }
  // Takes over a mapping of `size` bytes at `address` (disk_host.cc).
  void adopt_mapping(void* address, std::size_t size);

 private:
  void unmap();

  std::string owned_;
  void* mapped_ = nullptr;
  std::size_t mapped_size_ = 0;
};

// Where bytes go, piece by piece as they are made.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(std::string_view bytes) = 0;
};

// An output file that takes the name it is for only when committed: it is
// written beside it and renamed into place, so that a failed write leaves no
// partial file. One never committed is removed.
class OutputFile : public ByteSink {
 public:
  // False with the reason in `why`; the temporary file is then gone.
  virtual bool commit(std::string& why) = 0;
};

class Host {
 public:
  virtual ~Host() = default;
  virtual EntryKind probe(const std::string& path) = 0;
  // The whole file into `bytes`; false with the reason in `why`.
  virtual bool read(const std::string& path, FileBytes& bytes, std::string& why) = 0;
  // The output file for `path`; null with the reason in `why`.
  virtual std::unique_ptr<OutputFile> create(const std::string& path, std::string& why) = 0;
};

// Files on disk, through std::filesystem and iostreams only.
class DiskHost : public Host {
 public:
  EntryKind probe(const std::string& path) override;
  bool read(const std::string& path, FileBytes& bytes, std::string& why) override;
  std::unique_ptr<OutputFile> create(const std::string& path, std::string& why) override;
};

// Files held in memory, named by their path as given.
class MemoryHost : public Host {
 public:
  std::map<std::string, std::string> files;
  std::map<std::string, EntryKind> others;  // directories, devices, unreadable files

  EntryKind probe(const std::string& path) override;
  bool read(const std::string& path, FileBytes& bytes, std::string& why) override;
  std::unique_ptr<OutputFile> create(const std::string& path, std::string& why) override;
};

}  // namespace skev::bundle

#endif  // SKEV_BUNDLE_HOST_H_
