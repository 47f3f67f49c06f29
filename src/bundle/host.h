// What skev-bundle needs from the world: looking at a name, reading a file
// whole, and writing an output file that is put in place when finished. The disk host is the
// real one; the memory host lets tests and fuzzers run the whole program
// without touching the disk.
#ifndef SKEV_BUNDLE_HOST_H_
#define SKEV_BUNDLE_HOST_H_

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace skev::bundle {

enum class EntryKind { kMissing, kFile, kDirectory, kOther };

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
  virtual bool read(const std::string& path, std::string& bytes, std::string& why) = 0;
  // The output file for `path`; null with the reason in `why`.
  virtual std::unique_ptr<OutputFile> create(const std::string& path, std::string& why) = 0;
};

// Files on disk, through std::filesystem and iostreams only.
class DiskHost : public Host {
 public:
  EntryKind probe(const std::string& path) override;
  bool read(const std::string& path, std::string& bytes, std::string& why) override;
  std::unique_ptr<OutputFile> create(const std::string& path, std::string& why) override;
};

// Files held in memory, named by their path as given.
class MemoryHost : public Host {
 public:
  std::map<std::string, std::string> files;
  std::map<std::string, EntryKind> others;  // directories, devices, unreadable files

  EntryKind probe(const std::string& path) override;
  bool read(const std::string& path, std::string& bytes, std::string& why) override;
  std::unique_ptr<OutputFile> create(const std::string& path, std::string& why) override;
};

}  // namespace skev::bundle

#endif  // SKEV_BUNDLE_HOST_H_
