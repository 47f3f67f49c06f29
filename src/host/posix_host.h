// The host layer on a POSIX system. Names find their files with the matching
// of name_resolution.h; refusals of the system become error numbers here and
// nowhere else.
#ifndef SKEV_HOST_POSIX_HOST_H_
#define SKEV_HOST_POSIX_HOST_H_

#include <cstdint>

#include "host/host.h"
#include "host/name_resolution.h"

namespace skev {

class PosixHost : public Host {
 public:
  PosixHost(int argc, const char* const* argv);

  Text command_tail() override;
  void ignore_interrupt() override;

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
  int argc_;
  const char* const* argv_;
  DirectoryListings listings_;
  // What open_file's check of an input file found of its identity, which
  // cannot change while it is open: key_of_open takes it instead of asking
  // again.
  FileHandle checked_file_ = -1;
  std::uint64_t checked_device_ = 0;
  std::uint64_t checked_inode_ = 0;
};

// Error numbers for the POSIX refusals, one place for all of them.
int open_error_number(int posix_error, ChannelMode mode, bool missing_directory);
int read_error_number(int posix_error);
int write_error_number(int posix_error);

}  // namespace skev

#endif  // SKEV_HOST_POSIX_HOST_H_
