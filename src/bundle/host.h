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

// The bytes of a file read whole, held in one buffer of their own. Read, not
// mapped: a mapped file cut short by another program while it is read would
// end the process, and one still growing would be read only to its size at
// opening. Move-only.
// Lets a file's buffer go: pages of its own (`mapped` bytes of them, from
// FileBytes::allocate) or else an array from new[].
struct ReleaseFileBuffer {
  std::size_t mapped = 0;
  void operator()(char* buffer) const;
};

class FileBytes {
 public:
  using Buffer = std::unique_ptr<char[], ReleaseFileBuffer>;

  // A buffer of `size` bytes, not zeroed. A big one is its own pages, made
  // present when it is made where the system can (one call, not a fault per
  // page as the file is read into it), unless `present` is false: then
  // whoever fills it makes its pages present.
  static Buffer allocate(std::size_t size, bool present = true);

  FileBytes() = default;
  explicit FileBytes(std::string_view bytes);
  // Takes the first `size` bytes of `buffer`.
  FileBytes(Buffer buffer, std::size_t size) : data_(std::move(buffer)), size_(size) {}

  std::string_view view() const { return {data_.get(), size_}; }

 private:
  Buffer data_;
  std::size_t size_ = 0;
};

// Where bytes go, piece by piece as they are made.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(std::string_view bytes) = 0;
  // The parts in order, in as few writes as the sink can make of them.
  virtual void write_many(const std::string_view* parts, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
      write(parts[i]);
  }
};

// The process's standard output, written past every stream buffer: many
// parts go out in one system call where the system can gather them, which
// the kernel takes on fewer, larger pages than the same bytes in many
// writes. Nothing else may be buffered for it meanwhile.
class StandardOutput : public ByteSink {
 public:
  void write(std::string_view bytes) override { write_many(&bytes, 1); }
  void write_many(const std::string_view* parts, std::size_t count) override;
  // False once a write failed; nothing is written after that.
  bool ok() const { return ok_; }

 private:
  bool ok_ = true;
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

// Files on disk: names looked at through std::filesystem, files read with
// the system's own calls, output written through iostreams. A file of
// `side_by_side_bytes` or more is read in pieces side by side where the
// process may use several CPUs, with the same bytes as a read in one go.
class DiskHost : public Host {
 public:
  explicit DiskHost(std::size_t side_by_side_bytes = std::size_t{4} << 20)
      : side_by_side_bytes_(side_by_side_bytes) {}
  EntryKind probe(const std::string& path) override;
  bool read(const std::string& path, FileBytes& bytes, std::string& why) override;
  std::unique_ptr<OutputFile> create(const std::string& path, std::string& why) override;

 private:
  std::size_t side_by_side_bytes_;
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
