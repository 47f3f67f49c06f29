// What the host system provides: the process, the console, and files with
// their names. The logic reaches the system only through this interface, so a
// test can stand in for any part of it (capture the console, end the run
// without ending the process, fail the Nth read). File operations raise
// RunFailure with the error number of the host's refusal.
#ifndef SKEV_HOST_HOST_H_
#define SKEV_HOST_HOST_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/channel_mode.h"
#include "text/text.h"

namespace skev {

// A file name made into a path the host can open.
struct ResolvedName {
  std::string path;                // absolute, components matched to the entries on disk
  bool missing_directory = false;  // a directory on the path was not found
};

// What makes two names one file: the file's identity when it exists, else its path.
struct FileKey {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::string path;
};

bool same_file(const FileKey& a, const FileKey& b);

// The arguments after the program's name joined with one blank: the command
// tail where the system passes a list.
Text tail_of_arguments(int argc, const char* const* argv);

using FileHandle = int;

class Host {
 public:
  virtual ~Host() = default;

  // Process.
  virtual Text command_tail() = 0;  // the arguments joined with one blank
  virtual void ignore_interrupt() = 0;
  // Ends the process, or (in a test) unwinds out of the run; never returns.
  [[noreturn]] void end_process(int status) {
    exit_process(status);
    std::abort();
  }

  // Console. Writing never fails: errors of standard output are ignored.
  virtual void write_console(TextView bytes) = 0;
  virtual bool stdin_is_console() = 0;
  virtual bool stdout_is_console() = 0;
  virtual void clear_console() = 0;  // every line but the last, cursor home
  virtual void wait_for_key() = 0;  // pause, drop typed-ahead keys, one key unechoed, drop the rest

  // Names. Raises 68 for a drive letter and 64 for a name the system cannot take.
  virtual ResolvedName resolve_name(TextView name) = 0;
  virtual FileKey key_of(const ResolvedName& name) = 0;

  // Files.
  virtual FileHandle open_file(const ResolvedName& name, ChannelMode mode) = 0;
  virtual FileKey key_of_open(FileHandle file, const ResolvedName& name) = 0;
  virtual std::size_t read_file(FileHandle file, char* buffer, std::size_t size) = 0;  // 0: end
  virtual void write_file(FileHandle file, const char* bytes,
                          std::size_t size) = 0;                   // all or raise
  virtual void close_file(FileHandle file, ChannelMode mode) = 0;  // raises only for Output

 protected:
  // Ends the process; a test's host unwinds instead.
  virtual void exit_process(int status) { std::exit(status); }
};

}  // namespace skev

#endif  // SKEV_HOST_HOST_H_
