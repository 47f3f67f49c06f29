#include "host/windows_host.h"

#include <cstdlib>
#include <new>
#include <string>

#include "failure/run_failure.h"

#include "host/windows_api.h"

namespace skev {
namespace {

// Not in every SDK's headers.
constexpr DWORD kDiskQuotaExceeded = 1295;

// One call moves at most this much: the sizes the calls take are 32-bit.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

// The failures of the disk or device itself, the same whatever was asked of it.
int device_error_number(DWORD error, int otherwise) {
  switch (error) {
    case ERROR_WRITE_PROTECT:
      return kAccessLocked;
    case ERROR_NOT_READY:
    case ERROR_NO_MEDIA_IN_DRIVE:
    case ERROR_DEVICE_NOT_CONNECTED:
      return kDriveNotReady;
    case ERROR_NOT_DOS_DISK:
    case ERROR_UNRECOGNIZED_MEDIA:
      return kUnknownMedia;
    case ERROR_BAD_UNIT:
      return kDriveNotFound;
    case ERROR_WRITE_FAULT:
      return kWriteFault;
    case ERROR_BAD_COMMAND:
    case ERROR_CRC:
    case ERROR_BAD_LENGTH:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_OUT_OF_PAPER:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_FILE_INVALID:
      return kDeviceFault;
    default:
      return otherwise;
  }
}

HANDLE standard(DWORD which) {
  const HANDLE handle = ::GetStdHandle(which);
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

bool is_console(DWORD which) {
  const HANDLE handle = standard(which);
  DWORD mode;
  // NUL is a character device too, but has no console mode.
  return handle != nullptr && ::GetFileType(handle) == FILE_TYPE_CHAR &&
         ::GetConsoleMode(handle, &mode) != 0;
}

BOOL WINAPI ignore_break(DWORD event) {
  // Closing the window, logging off and shutting down still end the run.
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

bool is_modifier(WORD key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return true;
    default:
      return false;
  }
}

// Some consoles (Wine's on a terminal) take typed keys in only while a
// program waits for them, so a flush alone may leave them to come.
void drop_typed_keys(HANDLE in) {
  ::FlushConsoleInputBuffer(in);
  const ULONGLONG until = ::GetTickCount64() + 250;
  INPUT_RECORD record;
  DWORD got = 0;
  while (::GetTickCount64() < until && ::WaitForSingleObject(in, 20) == WAIT_OBJECT_0) {
    if (::ReadConsoleInputA(in, &record, 1, &got) == 0 || got == 0) break;
  }
}

}  // namespace

int open_error_number(std::uint32_t windows_error, ChannelMode mode) {
  const bool input = mode == ChannelMode::Input;
  switch (windows_error) {
    case ERROR_FILE_NOT_FOUND:
      // Output creates a missing file, so only a missing directory stops it.
      return input ? kFileNotFound : kPathNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return kPathNotFound;
    case ERROR_INVALID_DRIVE:
      return kDriveNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kTooManyFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED:
      return kAccessRefused;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return kAccessLocked;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_BUFFER_OVERFLOW:
      return kBadFileName;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return kNoChannelMemory;
    default:
      // A full disk lands here too: for Output it means no room for a new entry.
      return device_error_number(windows_error, input ? kFileNotFound : kTooManyFiles);
  }
}

int read_error_number(std::uint32_t windows_error) {
  switch (windows_error) {
    case ERROR_LOCK_VIOLATION:
    case ERROR_SHARING_VIOLATION:
      return kAccessLocked;
    case ERROR_IO_DEVICE:
      return kDeviceFault;
    default:
      return device_error_number(windows_error, kAccessRefused);
  }
}

int write_error_number(std::uint32_t windows_error) {
  switch (windows_error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case kDiskQuotaExceeded:
      return kDiskFull;
    case ERROR_LOCK_VIOLATION:
    case ERROR_SHARING_VIOLATION:
      return kAccessLocked;
    case ERROR_IO_DEVICE:
      return kWriteFault;
    default:
      return device_error_number(windows_error, kAccessRefused);
  }
}

WindowsHost::WindowsHost(int argc, const char* const* argv) : argc_(argc), argv_(argv) {
  // A drive with no disk in it is an error number, not a dialog box waiting
  // for someone to press Retry.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

WindowsHost::~WindowsHost() {
  for (void* file : files_) {
    if (file != nullptr) ::CloseHandle(file);
  }
}

Text WindowsHost::command_tail() {
  if (const char* line = ::GetCommandLineA(); line != nullptr && *line != '\0') {
    return Text(tail_after_program_name(line));
  }
  return tail_of_arguments(argc_, argv_);
}

void WindowsHost::ignore_interrupt() {
  // The first call covers Ctrl-C only; Ctrl-Break needs a handler of its own.
  ::SetConsoleCtrlHandler(nullptr, TRUE);
  ::SetConsoleCtrlHandler(ignore_break, TRUE);
}

void WindowsHost::write_console(TextView bytes) {
  const HANDLE out = standard(STD_OUTPUT_HANDLE);
  if (out == nullptr) return;
  const char* cursor = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const auto chunk = static_cast<DWORD>(left < kMaxTransfer ? left : kMaxTransfer);
    DWORD written = 0;
    if (::WriteFile(out, cursor, chunk, &written, nullptr) == 0 || written == 0) return;
    cursor += written;
    left -= written;
  }
}

bool WindowsHost::stdin_is_console() {
  return is_console(STD_INPUT_HANDLE);
}
bool WindowsHost::stdout_is_console() {
  return is_console(STD_OUTPUT_HANDLE);
}

void WindowsHost::clear_console() {
  const HANDLE out = standard(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (out == nullptr || ::GetConsoleScreenBufferInfo(out, &info) == 0) return;
  // The display is the window onto the screen buffer, not the scrollback above it.
  const SHORT top = info.srWindow.Top;
  const int rows = info.srWindow.Bottom - top + 1;
  if (rows > 1 && info.dwSize.X > 0) {
    const auto cells = static_cast<DWORD>(rows - 1) * static_cast<DWORD>(info.dwSize.X);
    const COORD first = {0, top};
    DWORD done;
    ::FillConsoleOutputCharacterA(out, ' ', cells, first, &done);
    ::FillConsoleOutputAttribute(out, info.wAttributes, cells, first, &done);
  }
  ::SetConsoleCursorPosition(out, COORD{0, top});
}

void WindowsHost::wait_for_key() {
  const HANDLE in = standard(STD_INPUT_HANDLE);
  if (in == nullptr) return;
  DWORD saved = 0;
  const bool have_mode = ::GetConsoleMode(in, &saved) != 0;
  // Ctrl-C is a key press like any other here, not a signal to ignore; the
  // mouse and resizing the window send nothing.
  if (have_mode) {
    ::SetConsoleMode(in, saved & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_MOUSE_INPUT |
                                                     ENABLE_WINDOW_INPUT));
  }
  ::Sleep(200);
  drop_typed_keys(in);
  for (;;) {
    // Input records are never echoed; mouse, focus and key-up events are not key presses.
    INPUT_RECORD record;
    DWORD got = 0;
    if (::ReadConsoleInputA(in, &record, 1, &got) == 0 || got == 0) break;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
        !is_modifier(record.Event.KeyEvent.wVirtualKeyCode)) {
      break;
    }
  }
  ::Sleep(30);
  drop_typed_keys(in);
  if (have_mode) ::SetConsoleMode(in, saved);
}

ResolvedName WindowsHost::resolve_name(TextView name) {
  return resolve_windows_name(name);
}

FileKey WindowsHost::key_of(const ResolvedName& name) {
  return windows_file_key(nullptr, name.path);
}

void* WindowsHost::handle_of(FileHandle file) const {
  if (file < 0 || static_cast<std::size_t>(file) >= files_.size() || files_[file] == nullptr) {
    raise_failure(kBadChannel);
  }
  return files_[file];
}

FileHandle WindowsHost::open_file(const ResolvedName& name, ChannelMode mode) {
  const bool input = mode == ChannelMode::Input;
  // A file being read may be open for writing elsewhere (an editor); the file
  // being written may be read elsewhere, but nobody else may write it.
  const HANDLE file =
      ::CreateFileA(name.path.c_str(), input ? GENERIC_READ : GENERIC_WRITE,
                    input ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ, nullptr,
                    input ? OPEN_EXISTING : OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | (input ? FILE_FLAG_SEQUENTIAL_SCAN : 0), nullptr);
  if (file == INVALID_HANDLE_VALUE) raise_failure(open_error_number(::GetLastError(), mode));
  // CON, NUL, COM1 and pipes are names too; reading one would wait on a
  // device or take what it gives as a scene.
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    raise_failure(kAccessRefused);
  }
  // Emptied rather than created anew, so that a hidden or system file, its
  // attributes and its permissions stay as they were.
  if (!input && ::SetEndOfFile(file) == 0) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    raise_failure(write_error_number(error));
  }
  for (std::size_t number = 0; number < files_.size(); ++number) {
    if (files_[number] == nullptr) {
      files_[number] = file;
      return static_cast<FileHandle>(number);
    }
  }
  try {
    files_.push_back(file);
  } catch (const std::bad_alloc&) {
    ::CloseHandle(file);
    raise_failure(kNoChannelMemory);
  }
  return static_cast<FileHandle>(files_.size() - 1);
}

FileKey WindowsHost::key_of_open(FileHandle file, const ResolvedName& name) {
  return windows_file_key(handle_of(file), name.path);
}

std::size_t WindowsHost::read_file(FileHandle file, char* buffer, std::size_t size) {
  const HANDLE handle = handle_of(file);
  const auto chunk = static_cast<DWORD>(size < kMaxTransfer ? size : kMaxTransfer);
  DWORD got = 0;
  if (::ReadFile(handle, buffer, chunk, &got, nullptr) == 0) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_HANDLE_EOF) return 0;
    raise_failure(read_error_number(error));
  }
  return got;
}

void WindowsHost::write_file(FileHandle file, const char* bytes, std::size_t size) {
  const HANDLE handle = handle_of(file);
  while (size > 0) {
    const auto chunk = static_cast<DWORD>(size < kMaxTransfer ? size : kMaxTransfer);
    DWORD written = 0;
    if (::WriteFile(handle, bytes, chunk, &written, nullptr) == 0) {
      raise_failure(write_error_number(::GetLastError()));
    }
    // A disk file takes all it is given or fails: less means the disk is full.
    if (written < chunk) raise_failure(kDiskFull);
    bytes += written;
    size -= written;
  }
}

void WindowsHost::close_file(FileHandle file, ChannelMode mode) {
  if (file < 0 || static_cast<std::size_t>(file) >= files_.size()) return;
  const HANDLE handle = files_[file];
  files_[file] = nullptr;
  if (handle == nullptr) return;
  if (::CloseHandle(handle) == 0 && mode == ChannelMode::Output) {
    raise_failure(write_error_number(::GetLastError()));
  }
}

}  // namespace skev
