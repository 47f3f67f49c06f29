#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "bundle/host.h"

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

bool DiskHost::read(const std::string& path, std::string& bytes, std::string& why) {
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
  bytes.clear();
  if (!size_error && size > 0) {
    bytes.resize(static_cast<std::size_t>(size));
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
  }
  char block[16 << 10];
  while (in) {
    in.read(block, sizeof block);
    bytes.append(block, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) {
    why = "read failed";
    return false;
  }
  return true;
}

bool DiskHost::write_whole(const std::string& path, const std::string& bytes, std::string& why) {
  const fs::path target(path);
  if (probe(path) == EntryKind::kDirectory) {
    why = "is a directory";
    return false;
  }
  fs::path temporary = target;
  temporary += ".skev-bundle-tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
      why = "cannot create " + temporary.string();
      return false;
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      std::error_code ignored;
      fs::remove(temporary, ignored);
      why = "write failed";
      return false;
    }
  }
  std::error_code error;
  fs::rename(temporary, target, error);
  if (error) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    why = error.message();
    return false;
  }
  return true;
}

EntryKind MemoryHost::probe(const std::string& path) {
  if (files.count(path)) return EntryKind::kFile;
  const auto other = others.find(path);
  return other == others.end() ? EntryKind::kMissing : other->second;
}

bool MemoryHost::read(const std::string& path, std::string& bytes, std::string& why) {
  const auto file = files.find(path);
  if (file != files.end()) {
    bytes = file->second;
    return true;
  }
  const auto kind = probe(path);
  why = kind == EntryKind::kDirectory ? "is a directory"
        : kind == EntryKind::kOther   ? "not a regular file"
                                      : "no such file";
  return false;
}

bool MemoryHost::write_whole(const std::string& path, const std::string& bytes, std::string& why) {
  if (probe(path) == EntryKind::kDirectory || probe(path) == EntryKind::kOther) {
    why = "cannot be written";
    return false;
  }
  files[path] = bytes;
  return true;
}

}  // namespace skev::bundle
