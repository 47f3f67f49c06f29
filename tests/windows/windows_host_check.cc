// windows_host_check: the Windows host layer on its own, run under Wine or on
// Windows: the command tail, names, and the error number of each refusal that
// can be brought about, which a whole run of skev.exe mostly hides behind
// "File error". Run it in an empty scratch directory. It prints each failed
// check and ends with "N passed, N failed"; the exit status is 1 on a failure.
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "channel/channel.h"
#include "failure/run_failure.h"
#include "host/windows_host.h"

namespace {

// Only check() changes these two counters. main prints both at the end and takes the exit status
// from failed, so a test that bypasses check() leaves no trace in either.
int passed = 0;
int failed = 0;

void check(bool ok, const std::string& what) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    std::printf("FAILED: %s\n", what.c_str());
  }
}

// The error number `action` raises, or 0 when it raises none.
int raised(const std::function<void()>& action) {
  // Only RunFailure becomes a number. An exception of another type passes through, and as main has
  // no handler for it, the program ends before the totals are printed.
  try {
    action();
  } catch (const skev::RunFailure& failure) {
    return failure.error_number;
  }
  return 0;
}

// An expected value of 0 means that the action must finish without a RunFailure. The action runs
// exactly once, so its side effects, such as channels it opens, are still there for the checks
// that follow.
void expect_raises(int expected, const std::string& what, const std::function<void()>& action) {
  const int got = raised(action);
  check(got == expected,
        what + ": expected " + std::to_string(expected) + ", got " + std::to_string(got));
}

// CREATE_ALWAYS replaces any file of that name, and the bytes go out untranslated, so "\r\n" stays
// two bytes. The handle allows no sharing and has to be closed here, or later opens of the same
// file would be refused.
void put(const char* name, const std::string& bytes) {
  const HANDLE file =
      CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

std::string current_directory() {
  char buffer[MAX_PATH];
  const DWORD length = GetCurrentDirectoryA(MAX_PATH, buffer);
  std::string directory(buffer, length);
  if (directory.back() != '\\') directory += '\\';
  return directory;
}

// Bit 0 of the drive mask is A, so Y is bit 24. The search runs from Y down to D, and 0 means that
// all of those letters are in use.
char missing_drive() {
  const DWORD drives = GetLogicalDrives();
  for (int letter = 'Y'; letter > 'C'; --letter) {
    if ((drives & (1u << (letter - 'A'))) == 0) return static_cast<char>(letter);
  }
  return 0;
}

void command_tails() {
  // Exactly one blank or tab after the program name is dropped and the rest is kept byte for byte:
  // two spaces after skev.exe leave a tail that starts with one. Quotes may open and close in the
  // middle of the program name, and a blank inside them does not end it. A quote that is never
  // closed takes in the whole line, so the tail is empty.
  const struct {
    const char* line;
    const char* tail;
  } cases[] = {
      {"skev.exe a.pov b.inc", "a.pov b.inc"},
      {"skev.exe  a.pov  b.inc ", " a.pov  b.inc "},
      {"\"C:\\Program Files\\skev.exe\" a.pov b.inc", "a.pov b.inc"},
      {"\"C:\\Program Files\\skev.exe\"\ta.pov", "a.pov"},
      {"C:\\Pro\"gram Fi\"les\\skev.exe a.pov", "a.pov"},
      {"skev.exe \"my scene.pov\" b.inc", "\"my scene.pov\" b.inc"},
      {"skev.exe \t a.pov", "\t a.pov"},
      {"skev.exe", ""},
      {"\"skev.exe a.pov", ""},
  };
  for (const auto& c : cases) {
    const std::string tail(skev::tail_after_program_name(c.line));
    check(tail == c.tail, std::string("tail of [") + c.line + "]: got [" + tail + "]");
  }
}

void names() {
  const std::string here = current_directory();
  const auto path_of = [](const char* name) { return skev::resolve_windows_name(name).path; };
  check(path_of("lib/deep\\x.inc") == here + "lib\\deep\\x.inc", "/ and \\ both separate");
  check(path_of("lib\\..\\x.inc") == here + "x.inc", ".. is taken out");
  // Setting bit 32 turns a capital drive letter into a small one: C (67) becomes c (99). From
  // C:\work, the name c:x.inc must therefore resolve to C:\work\x.inc, with the letter as the
  // system reports it. This relies on the current directory starting with a drive letter.
  const std::string drive_relative = {
      static_cast<char>(here[0] | 32), ':', 'x', '.', 'i', 'n', 'c'};
  check(path_of(drive_relative.c_str()) == here + "x.inc", "a drive-relative name");
  expect_raises(52, "the empty name", [&] { path_of(""); });
  for (const char* bad : {"a?.inc", "a*.inc", "a<b", "a>b", "a|b", "a\"b", "dir\\a:b", "a\tb"}) {
    expect_raises(64, std::string("a forbidden character in [") + bad + "]", [&] { path_of(bad); });
  }
  expect_raises(64, "a component of 256 bytes", [&] { path_of(std::string(256, 'n').c_str()); });
  // Each round adds 11 bytes, so with MAX_PATH at 260 the loop stops after 24 rounds at 264. Each
  // component is only 10 bytes long, which leaves the total length as the sole reason for refusal,
  // whatever the current directory is.
  std::string deep;
  while (deep.size() < MAX_PATH)
    deep += "nnnnnnnnnn\\";
  expect_raises(64, "a path longer than the system takes", [&] { path_of(deep.c_str()); });
  if (const char drive = missing_drive(); drive != 0) {
    const std::string on_it = std::string(1, drive) + ":\\x.inc";
    expect_raises(68, "a drive that does not exist", [&] { path_of(on_it.c_str()); });
    // This name has two faults, a missing drive (68) and a question mark (64), so the number
    // raised shows which is tested first. Adding 32 makes the letter small, Y to y.
    const std::string relative = std::string(1, static_cast<char>(drive + 32)) + ":x?.inc";
    expect_raises(68, "a missing drive comes before a bad name",
                  [&] { path_of(relative.c_str()); });
  } else {
    check(false, "no drive letter is free to test a missing drive");
  }
}

void refusals() {
  skev::WindowsHost host(0, nullptr);
  put("present.inc", "#declare A = 1\r\n");
  put("held.inc", "#declare H = 1\r\n");
  CreateDirectoryA("adir", nullptr);
  // A share mode of 0 makes every other open of held.inc fail while this handle lives. It must
  // stay open across the whole loop below.
  const HANDLE holder = CreateFileA("held.inc", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  check(holder != INVALID_HANDLE_VALUE, "held.inc is held");
  using Mode = skev::ChannelMode;
  const struct {
    const char* name;
    Mode mode;
    int error;
    const char* what;
  } cases[] = {
      {"absent.inc", Mode::Input, 53, "a missing file"},
      {"nodir\\x.inc", Mode::Input, 76, "a missing directory, for Input"},
      {"nodir\\x.inc", Mode::Output, 76, "a missing directory, for Output"},
      {"present.inc\\x.inc", Mode::Input, 76, "a name below a file"},
      {"adir", Mode::Input, 75, "a directory, for Input"},
      {"adir", Mode::Output, 75, "a directory, for Output"},
      {"held.inc", Mode::Input, 70, "a file held with no sharing, for Input"},
      {"held.inc", Mode::Output, 70, "a file held with no sharing, for Output"},
      {"nul", Mode::Input, 75, "the NUL device"},
      {"Nul.inc", Mode::Input, 75, "the NUL device under a name with an extension"},
  };
  for (const auto& c : cases) {
    expect_raises(c.error, c.what, [&] {
      // Resolving happens inside the action too, so a refusal at either step gives the number
      // compared. close_file is reached only if the open wrongly succeeds, and then keeps the file
      // from staying open for later cases.
      const skev::FileHandle file = host.open_file(host.resolve_name(c.name), c.mode);
      host.close_file(file, c.mode);
    });
  }
  CloseHandle(holder);
  check(raised([&] {
          const skev::ResolvedName name = host.resolve_name("PRESENT.INC");
          host.close_file(host.open_file(name, Mode::Output), Mode::Output);
        }) == 0,
        "an existing file opened for Output under another spelling");
  // The size is read through the first spelling and without the host. Zero instead of the 16 bytes
  // put() wrote shows that PRESENT.INC reached this same file. A failed GetFileSize returns
  // 0xFFFFFFFF, so it cannot pass for empty.
  const HANDLE emptied = CreateFileA("present.inc", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  check(GetFileSize(emptied, nullptr) == 0, "opening for Output empties the file");
  CloseHandle(emptied);
}

void one_file_under_two_spellings() {
  skev::WindowsHost host(0, nullptr);
  skev::Channels channels(host);
  using Mode = skev::ChannelMode;
  expect_raises(0, "skeved.inc for Output", [&] {
    channels.open_channel("skeved.inc", 1, Mode::Output);
    channels.write_line(1, "#declare Kept = 1");
  });
  expect_raises(55, "SKEVED.INC for Input while skeved.inc is written",
                [&] { channels.open_channel("SKEVED.INC", 2, Mode::Input); });
  // The writer has to be closed first, since the check above shows that its file is refused for
  // Input while it is open.
  channels.close_channel(1);
  expect_raises(0, "both spellings for Input at once", [&] {
    channels.open_channel("SKEVED.INC", 1, Mode::Input);
    channels.open_channel(".\\Skeved.Inc", 2, Mode::Input);
  });
  // at_end is asked first, so an empty file fails the check without a read past its end.
  check(!channels.at_end(2) && channels.read_line(2) == "#declare Kept = 1",
        "the second spelling reads what the first wrote");
  // Channel 1 keeps its reader open, so the 55 expected next comes from the clash with that
  // channel, reached through a path whose lib\.. part is taken out.
  channels.close_channel(2);
  expect_raises(55, "Skeved.Inc for Output while SKEVED.INC is read",
                [&] { channels.open_channel("lib\\..\\Skeved.Inc", 2, Mode::Output); });
  channels.close_all_quietly();
  // Two paths, one file: only the file's identity can tell.
  check(CreateHardLinkA("alias.inc", "skeved.inc", nullptr) != 0, "a second name for skeved.inc");
  expect_raises(55, "a hard link to skeved.inc for Input while skeved.inc is written", [&] {
    channels.open_channel("skeved.inc", 1, Mode::Output);
    channels.open_channel("alias.inc", 2, Mode::Input);
  });
  channels.close_all_quietly();
  // No file of this name exists, so there is no identity to compare, and the two keys must match
  // although their spellings differ in case.
  const skev::FileKey upper = host.key_of(host.resolve_name("NEW.INC"));
  const skev::FileKey lower = host.key_of(host.resolve_name("new.inc"));
  check(!upper.exists && skev::same_file(upper, lower), "a missing file's two spellings");
}

void error_numbers() {
  using Mode = skev::ChannelMode;
  // The same Windows error can give a different number for each operation: ERROR_DISK_FULL is 53
  // on opening for Input, 67 for Output, 75 on reading and 61 on writing. The codes are passed
  // straight to the mapping functions, so no such condition has to be brought about.
  const struct {
    DWORD code;
    int open_input, open_output, read, write;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, 53, 76, 75, 75}, {ERROR_PATH_NOT_FOUND, 76, 76, 75, 75},
      {ERROR_ACCESS_DENIED, 75, 75, 75, 75},  {ERROR_SHARING_VIOLATION, 70, 70, 70, 70},
      {ERROR_LOCK_VIOLATION, 70, 70, 70, 70}, {ERROR_WRITE_PROTECT, 70, 70, 70, 70},
      {ERROR_NOT_READY, 71, 71, 71, 71},      {ERROR_TOO_MANY_OPEN_FILES, 67, 67, 75, 75},
      {ERROR_DISK_FULL, 53, 67, 75, 61},      {ERROR_HANDLE_DISK_FULL, 53, 67, 75, 61},
      {ERROR_INVALID_NAME, 64, 64, 75, 75},   {ERROR_INVALID_DRIVE, 68, 68, 75, 75},
      {ERROR_BAD_UNIT, 68, 68, 68, 68},       {ERROR_NOT_DOS_DISK, 72, 72, 72, 72},
      {ERROR_WRITE_FAULT, 25, 25, 25, 25},    {ERROR_CRC, 57, 57, 57, 57},
      {ERROR_GEN_FAILURE, 57, 57, 57, 57},    {ERROR_NOT_ENOUGH_MEMORY, 7, 7, 75, 75},
  };
  for (const auto& c : cases) {
    const std::string code = "Windows error " + std::to_string(c.code);
    check(skev::open_error_number(c.code, Mode::Input) == c.open_input, code + ", open Input");
    check(skev::open_error_number(c.code, Mode::Output) == c.open_output, code + ", open Output");
    check(skev::read_error_number(c.code) == c.read, code + ", read");
    check(skev::write_error_number(c.code) == c.write, code + ", write");
  }
}

}  // namespace

int main() {
  // Each section counts as one more check. A RunFailure that escapes a section skips the rest of
  // it and is recorded as a failure, and the sections after it still run.
  for (const auto& [section, run] : std::vector<std::pair<const char*, void (*)()>>{
           {"command tails", command_tails},
           {"names", names},
           {"refusals", refusals},
           {"one file under two spellings", one_file_under_two_spellings},
           {"error numbers", error_numbers}}) {
    expect_raises(0, std::string(section) + " ran to its end", run);
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
