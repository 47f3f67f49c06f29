// The host layer on Windows, through the Win32 API. The file system itself
// ignores letter case and knows drive letters, so a name needs no matching of
// its own: it is made a full path by the system's rules and opened as it is.
// Refusals of the system become error numbers here and nowhere else.
//
// The command tail is taken from the command line as the system passes it
// (one string), not from the C runtime's argv: there, quotes would group
// words and doubled blanks would vanish, while the tail keeps every byte
// after the program's name. The program's name is skipped as the C runtime
// skips it: a quote toggles quoting, and the name ends at the first blank or
// tab outside quotes, which goes with it.
#ifndef SKEV_HOST_WINDOWS_HOST_H_
#define SKEV_HOST_WINDOWS_HOST_H_

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"

namespace skev {

class WindowsHost : public Host {
 public:
  // The arguments serve only if the system has no command line to give.
  WindowsHost(int argc, const char* const* argv);
  ~WindowsHost() override;
  WindowsHost(const WindowsHost&) = delete;
  WindowsHost& operator=(const WindowsHost&) = delete;

  Text command_tail() override;
  void ignore_interrupt() override;  // Ctrl-C and Ctrl-Break alike

  void write_console(TextView bytes) override;
  bool stdin_is_console() override;
  bool stdout_is_console() override;
  void clear_console() override;
  void wait_for_key() override;

  ResolvedName resolve_name(TextView name) override;
  FileKey key_of(const ResolvedName& name) override;

  FileHandle open_file(const ResolvedName& name, ChannelMode mode) override;
  FileKey key_of_open(FileHandle file, const ResolvedName& name) override;
  std::size_t read_file(FileHandle file, char* buffer, std::size_t size) override;
  void write_file(FileHandle file, const char* bytes, std::size_t size) override;
  void close_file(FileHandle file, ChannelMode mode) override;

 private:
  void* handle_of(FileHandle file) const;  // raises 52 for a number that is not open

  int argc_;
  const char* const* argv_;
  std::vector<void*> files_;  // the open files' HANDLEs by number; null for a free number
};

// Error numbers for the Windows error codes, one place for all of them.
int open_error_number(std::uint32_t windows_error, ChannelMode mode);
int read_error_number(std::uint32_t windows_error);
int write_error_number(std::uint32_t windows_error);

// What follows the program's name on a command line (see above).
TextView tail_after_program_name(TextView command_line);

// The full path of `name` from the current drive and directory. Raises 52 for
// the empty name, 68 for a drive that does not exist, and 64 for a character
// the file system forbids (wildcards and ':' past the drive included), a
// component of more than 255 bytes or a path longer than the system takes.
ResolvedName resolve_windows_name(TextView name);

// The identity (volume serial number and file index) of the file open on
// `handle`, or of the file at `path` when `handle` is null; the path, with its
// letters in upper case, for when there is no identity to compare.
FileKey windows_file_key(void* handle, const std::string& path);

}  // namespace skev

#endif  // SKEV_HOST_WINDOWS_HOST_H_
