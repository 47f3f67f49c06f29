#include "host/windows_host.h"

#include <cstring>
#include <string>

#include "failure/run_failure.h"

#include "host/windows_api.h"

namespace skev {
namespace {

constexpr std::size_t kMaxComponent = 255;

bool is_separator(char byte) {
  return byte == '\\' || byte == '/';
}

bool is_ascii_letter(char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}

// Checked here rather than left to CreateFile: a '?' or '*' would be taken
// as a wildcard by some calls, and a ':' past the drive opens an NTFS stream.
bool is_forbidden(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return value < 32 || std::strchr("<>\"|?*:", value) != nullptr;
}

}  // namespace

TextView tail_after_program_name(TextView command_line) {
  std::size_t next = 0;
  bool quoted = false;
  while (next < command_line.size()) {
    const char byte = command_line[next++];
    if (byte == '"') {
      quoted = !quoted;
    } else if (!quoted && (byte == ' ' || byte == '\t')) {
      break;
    }
  }
  return command_line.substr(next);
}

ResolvedName resolve_windows_name(TextView name) {
  if (name.empty()) raise_failure(kBadChannel);
  std::size_t start = 0;
  if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') {
    const char root[] = {name[0], ':', '\\', '\0'};
    if (::GetDriveTypeA(root) == DRIVE_NO_ROOT_DIR) raise_failure(kDriveNotFound);
    start = 2;
  }
  std::size_t component = 0;
  for (std::size_t i = start; i < name.size(); ++i) {
    if (is_separator(name[i])) {
      component = 0;
      continue;
    }
    if (is_forbidden(name[i]) || ++component > kMaxComponent) raise_failure(kBadFileName);
  }
  // The system's own rules make the full path: the current directory of the
  // drive, "." and "..", and the blanks and dots it drops from a component's end.
  const std::string wanted(name);
  char full[MAX_PATH];
  const DWORD length = ::GetFullPathNameA(wanted.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH) raise_failure(kBadFileName);
  ResolvedName resolved;
  resolved.path.assign(full, length);
  return resolved;
}

FileKey windows_file_key(void* handle, const std::string& path) {
  FileKey key;
  key.path = path;
  for (char& byte : key.path) {
    if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 32);
  }
  HANDLE probe = handle;
  if (probe == nullptr) {
    // Opened for no access at all: neither blocked by another program's
    // sharing nor in its way. A directory needs the backup flag to open.
    probe = ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return key;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileInformationByHandle(probe, &info) != 0) {
    const std::uint64_t index =
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    // Some network and FAT redirectors give no identity at all: then the path decides.
    if (index != 0 || info.dwVolumeSerialNumber != 0) {
      key.exists = true;
      key.device = info.dwVolumeSerialNumber;
      key.inode = index;
    }
  }
  if (handle == nullptr) ::CloseHandle(probe);
  return key;
}

}  // namespace skev
