// What skev-bundle needs from the world: looking at a name, reading a file
// whole, and putting a finished output file in place. The disk host is the
// real one; the memory host lets tests and fuzzers run the whole program
// without touching the disk.
#ifndef SKEV_BUNDLE_HOST_H_
#define SKEV_BUNDLE_HOST_H_

#include <map>
#include <string>

namespace skev::bundle {

enum class EntryKind { kMissing, kFile, kDirectory, kOther };

class Host {
 public:
  virtual ~Host() = default;
  virtual EntryKind probe(const std::string& path) = 0;
  // The whole file into `bytes`; false with the reason in `why`.
  virtual bool read(const std::string& path, std::string& bytes, std::string& why) = 0;
  // Writes `bytes` beside `path` and renames it into place, so that a failed
  // write leaves no partial file; false with the reason in `why`.
  virtual bool write_whole(const std::string& path, const std::string& bytes, std::string& why) = 0;
};

// Files on disk, through std::filesystem and iostreams only.
class DiskHost : public Host {
 public:
  EntryKind probe(const std::string& path) override;
  bool read(const std::string& path, std::string& bytes, std::string& why) override;
  bool write_whole(const std::string& path, const std::string& bytes, std::string& why) override;
};

// Files held in memory, named by their path as given.
class MemoryHost : public Host {
 public:
  std::map<std::string, std::string> files;
  std::map<std::string, EntryKind> others;  // directories, devices, unreadable files

  EntryKind probe(const std::string& path) override;
  bool read(const std::string& path, std::string& bytes, std::string& why) override;
  bool write_whole(const std::string& path, const std::string& bytes, std::string& why) override;
};

}  // namespace skev::bundle

#endif  // SKEV_BUNDLE_HOST_H_
