#include "host/posix_host.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "failure/run_failure.h"
#include "host/name_resolution.h"

namespace skev {

int open_error_number(int posix_error, ChannelMode mode, bool missing_directory) {
  const bool input = mode == ChannelMode::Input;
  switch (posix_error) {
    case ENOENT:
      return (input && !missing_directory) ? kFileNotFound : kPathNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kAccessRefused;
    case EROFS:
    case ETXTBSY:
      return kAccessLocked;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case ENAMETOOLONG:
    case ELOOP:
      return kBadFileName;
    case EIO:
      return kDeviceFault;
    case ENOMEM:
      return kNoChannelMemory;
    default:
      // ENOSPC and EDQUOT land here too: for Output they mean no room for a new entry.
      return input ? kFileNotFound : kTooManyFiles;
  }
}

int read_error_number(int posix_error) {
  return posix_error == EIO ? kDeviceFault : kAccessRefused;
}

int write_error_number(int posix_error) {
  switch (posix_error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case EIO:
      return kWriteFault;
    case EROFS:
      return kAccessLocked;
    default:
      return kAccessRefused;
  }
}

PosixHost::PosixHost(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

Text PosixHost::command_tail() {
  return tail_of_arguments(argc_, argv_);
}

void PosixHost::ignore_interrupt() {
  ::signal(SIGINT, SIG_IGN);
  // A reader of standard output that has gone away must not end the run.
  ::signal(SIGPIPE, SIG_IGN);
}

void PosixHost::write_console(TextView bytes) {
  const char* cursor = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(STDOUT_FILENO, cursor, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    cursor += written;
    left -= static_cast<std::size_t>(written);
  }
}

bool PosixHost::stdin_is_console() {
  return ::isatty(STDIN_FILENO) == 1;
}
bool PosixHost::stdout_is_console() {
  return ::isatty(STDOUT_FILENO) == 1;
}

void PosixHost::clear_console() {
  struct winsize size {};
  int rows = 24;
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) rows = size.ws_row;
  std::string sequence;
  if (rows > 1) {
    // Cursor to the end of the last line but one, erase up to it, then home.
    sequence += "\x1b[" + std::to_string(rows - 1) + ";999H\x1b[1J";
  }
  sequence += "\x1b[H";
  write_console(sequence);
}

void PosixHost::wait_for_key() {
  struct termios saved;
  const bool have_terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (have_terminal) {
    struct termios raw = saved;
    // No echo, no line editing, and Ctrl-C is a key press like any other.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  ::usleep(200 * 1000);
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  char key;
  while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  // A key that sends several bytes (an arrow, a function key) arrives at once.
  ::usleep(30 * 1000);
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  if (have_terminal) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

ResolvedName PosixHost::resolve_name(TextView name) {
  char* current = ::getcwd(nullptr, 0);
  if (current == nullptr) raise_failure(kPathNotFound);
  std::string directory(current);
  std::free(current);
  return resolve_file_name(name, directory, &listings_);
}

FileKey PosixHost::key_of(const ResolvedName& name) {
  FileKey key;
  key.path = name.path;
  struct stat info;
  if (::stat(name.path.c_str(), &info) == 0) {
    key.exists = true;
    key.device = static_cast<std::uint64_t>(info.st_dev);
    key.inode = static_cast<std::uint64_t>(info.st_ino);
  }
  return key;
}

FileHandle PosixHost::open_file(const ResolvedName& name, ChannelMode mode) {
  const int flags = mode == ChannelMode::Input ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
  if (mode == ChannelMode::Output) {
    // Creating the file adds an entry that a kept listing would not show.
    const std::size_t slash = name.path.find_last_of('/');
    listings_.forget(slash == 0 ? std::string("/") : name.path.substr(0, slash));
  }
  int file;
  do {
    file = ::open(name.path.c_str(), flags | O_CLOEXEC, 0666);
  } while (file < 0 && errno == EINTR);
  if (file < 0) {
    const int error = errno;
    bool missing_directory = name.missing_directory;
    if (error == ENOENT) {
      // The name may have been matched through listings kept from before a
      // directory on its path went: whether one is missing is asked afresh.
      listings_.forget_all();
      if (!missing_directory)
        missing_directory = resolve_file_name(name.path, "/", &listings_).missing_directory;
    }
    raise_failure(open_error_number(error, mode, missing_directory));
  }
  checked_file_ = -1;
  if (mode == ChannelMode::Input) {
    // A directory is no text file, and a device (the terminal, /dev/zero)
    // could keep the run waiting or reading for ever: both are refused.
    struct stat info;
    if (::fstat(file, &info) == 0) {
      if (S_ISDIR(info.st_mode) || S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
        ::close(file);
        raise_failure(kAccessRefused);
      }
      checked_file_ = file;
      checked_device_ = static_cast<std::uint64_t>(info.st_dev);
      checked_inode_ = static_cast<std::uint64_t>(info.st_ino);
    }
  }
  return file;
}

FileKey PosixHost::key_of_open(FileHandle file, const ResolvedName& name) {
  FileKey key;
  key.path = name.path;
  if (file == checked_file_) {
    checked_file_ = -1;
    key.exists = true;
    key.device = checked_device_;
    key.inode = checked_inode_;
    return key;
  }
  struct stat info;
  if (::fstat(file, &info) == 0) {
    key.exists = true;
    key.device = static_cast<std::uint64_t>(info.st_dev);
    key.inode = static_cast<std::uint64_t>(info.st_ino);
  }
  return key;
}

std::size_t PosixHost::read_file(FileHandle file, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(file, buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) raise_failure(read_error_number(errno));
  }
}

void PosixHost::write_file(FileHandle file, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(file, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) raise_failure(write_error_number(errno));
    // The disk took nothing of what was left: it is full.
    if (written == 0) raise_failure(kDiskFull);
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

void PosixHost::close_file(FileHandle file, ChannelMode mode) {
  if (file == checked_file_) checked_file_ = -1;
  // close() is not retried after EINTR: on Linux the descriptor is gone either way.
  if (::close(file) != 0 && mode == ChannelMode::Output && errno != EINTR) {
    raise_failure(write_error_number(errno));
  }
}

}  // namespace skev
