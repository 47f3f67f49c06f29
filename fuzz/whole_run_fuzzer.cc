// A whole run in this process, in a fresh scratch directory made from the
// fuzz input, on the real POSIX host with the console captured and the end
// of the process turned into an exception.
//
// Input: byte 0 says which ends are the console (bit 0 standard output,
// bit 1 standard input); the rest is cut at every "|||" into the command
// tail, then up to four pairs of a file name and the file's bytes. A name
// may hold directories ('/'); byte 0 becomes '_' and "." or ".." gains a
// leading '_', so every file lands inside the scratch directory.
//
// What must hold after any run:
// - the exit status is 0, 1, 2 or 255 and the console shows exactly the
//   shape of that end (the usage screen, nothing, "File error", the failure
//   report with a known error number and step, and the key prompt only when
//   both ends are the console);
// - every descriptor opened is closed, and no other was left open;
// - no file but skeved.inc changed, none was added, and after a "File error"
//   or the usage screen nothing changed at all;
// - skeved.inc holds, in order, lines of the include files that its last
//   write read, each with CR LF, and nothing else;
// - and, beyond these, the status, the console (error number, step and line
//   of a failure included) and the bytes of skeved.inc are exactly those of
//   the plain reference run of reference.h on the same files.
// Opens outside the scratch directory are answered as a missing file, so no
// input reaches a device or a file of the machine.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "failure/run_failure.h"
#include "fuzz_support.h"
#include "host/name_resolution.h"
#include "host/posix_host.h"
#include "output/block_copier.h"
#include "reference.h"
#include "run/run_ends.h"
#include "run/run_program.h"

namespace {

using skev::fuzz::fail;
using skev::fuzz::ProcessExit;
using skev::fuzz::shown;

constexpr std::size_t kMaxInput = 64 * 1024;
constexpr int kMaxFiles = 4;
constexpr std::size_t kMaxComponent = 200;

const char kUsageScreen[] = "\r\nSKEV:\r\n\r\nUsage: SKEV infile.POV outfile.INC\r\n\r\n";
const char kClear[] = "<clear>";
const char kKey[] = "<key>";

// Resolved names are absolute, and the scratch directory holds no links,
// so the lexical form tells where a name leads.
bool inside(const std::string& path, const std::string& scratch) {
  const std::string normal = std::filesystem::path(path).lexically_normal().string();
  return normal == scratch || normal.compare(0, scratch.size() + 1, scratch + "/") == 0;
}

struct OpenRecord {
  skev::ChannelMode mode;
  std::string path;
  skev::FileKey key;
};

class RunHost : public skev::PosixHost {
 public:
  RunHost(std::string tail, bool stdout_console, bool stdin_console, std::string scratch)
      : PosixHost(0, nullptr),
        tail_(std::move(tail)),
        stdout_console_(stdout_console),
        stdin_console_(stdin_console),
        scratch_(std::move(scratch)) {}

  skev::Text command_tail() override { return tail_; }
  void ignore_interrupt() override {}
  void write_console(skev::TextView bytes) override { console += bytes; }
  bool stdin_is_console() override { return stdin_console_; }
  bool stdout_is_console() override { return stdout_console_; }
  void clear_console() override { console += kClear; }
  void wait_for_key() override { console += kKey; }

  skev::FileHandle open_file(const skev::ResolvedName& name, skev::ChannelMode mode) override {
    if (!inside(name.path, scratch_)) {
      skev::raise_failure(mode == skev::ChannelMode::Input ? skev::kFileNotFound
                                                           : skev::kPathNotFound);
    }
    const skev::FileHandle file = PosixHost::open_file(name, mode);
    FUZZ_CHECK(handles_.insert(file).second, "descriptor " + std::to_string(file) + " given twice");
    opens.push_back({mode, name.path, PosixHost::key_of_open(file, name)});
    return file;
  }
  std::size_t read_file(skev::FileHandle file, char* buffer, std::size_t size) override {
    FUZZ_CHECK(handles_.count(file) == 1, "read from a descriptor that is not open");
    FUZZ_CHECK(size > 0, "read asked for 0 bytes");
    return PosixHost::read_file(file, buffer, size);
  }
  void write_file(skev::FileHandle file, const char* bytes, std::size_t size) override {
    FUZZ_CHECK(handles_.count(file) == 1, "write to a descriptor that is not open");
    PosixHost::write_file(file, bytes, size);
  }
  void close_file(skev::FileHandle file, skev::ChannelMode mode) override {
    FUZZ_CHECK(handles_.erase(file) == 1, "close of a descriptor that is not open");
    PosixHost::close_file(file, mode);
  }

  std::size_t open_handles() const { return handles_.size(); }

  std::string console;
  std::vector<OpenRecord> opens;

 protected:
  void exit_process(int status) override { throw ProcessExit{status}; }

 private:
  std::string tail_;
  bool stdout_console_;
  bool stdin_console_;
  std::string scratch_;
  std::set<skev::FileHandle> handles_;
};

// ---- the scratch directory ----------------------------------------------

std::string original_directory;
std::string scratch_base;

void remove_scratch_base() {
  std::error_code ignored;
  if (!scratch_base.empty()) std::filesystem::remove_all(scratch_base, ignored);
}

// A crash ends the process without its exit handlers: the directories of
// fuzzers that are gone are removed when the next one starts.
void remove_abandoned_bases(const std::string& tmp) {
  DIR* listing = ::opendir(tmp.c_str());
  if (listing == nullptr) return;
  std::vector<std::string> abandoned;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.rfind("skev-fuzz-", 0) != 0) continue;
    const long pid = std::strtol(name.c_str() + 10, nullptr, 10);
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      abandoned.push_back(tmp + "/" + name);
    }
  }
  ::closedir(listing);
  std::error_code ignored;
  for (const std::string& path : abandoned)
    std::filesystem::remove_all(path, ignored);
}

void prepare_base() {
  if (!scratch_base.empty()) return;
  char* here = ::getcwd(nullptr, 0);
  if (here == nullptr) fail("getcwd failed");
  original_directory = here;
  std::free(here);
  const char* from_environment = std::getenv("TMPDIR");
  const std::string tmp =
      from_environment != nullptr && *from_environment != '\0' ? from_environment : "/tmp";
  remove_abandoned_bases(tmp);
  std::string pattern = tmp + "/skev-fuzz-" + std::to_string(::getpid()) + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp failed");
  scratch_base = pattern;
  std::atexit(remove_scratch_base);
}

// The relative path a file name of the input becomes.
std::vector<std::string> components_of(std::string_view name) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (from <= name.size() && parts.size() < 4) {
    std::size_t stop = name.find('/', from);
    if (stop == std::string_view::npos) stop = name.size();
    std::string part(name.substr(from, stop - from));
    from = stop + 1;
    if (part.empty()) continue;
    for (char& byte : part) {
      if (byte == '\0') byte = '_';
    }
    if (part == "." || part == "..") part.insert(0, "_");
    if (part.size() > kMaxComponent) part.resize(kMaxComponent);
    parts.push_back(std::move(part));
  }
  if (parts.empty()) parts.push_back("_");
  return parts;
}

bool write_whole(const std::string& path, std::string_view bytes) {
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(file, bytes.data() + done, bytes.size() - done);
    if (wrote <= 0) break;
    done += static_cast<std::size_t>(wrote);
  }
  ::close(file);
  return done == bytes.size();
}

// A file from the input; a name that clashes with a directory or with a
// file used as a directory is left out.
void place_file(const std::string& scratch, std::string_view name, std::string_view bytes) {
  const std::vector<std::string> parts = components_of(name);
  std::string path = scratch;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    path += "/" + parts[i];
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return;
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  }
  path += "/" + parts.back();
  struct stat info;
  if (::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return;
  write_whole(path, bytes);
}

std::optional<std::string> read_whole(const std::string& path) {
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return std::nullopt;
  std::string bytes;
  char chunk[16384];
  for (;;) {
    const ssize_t got = ::read(file, chunk, sizeof chunk);
    if (got <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(file);
  return bytes;
}

// Every entry under `directory`: a file's bytes, or a mark for a directory.
using Tree = std::map<std::string, std::string>;
const char kDirectoryMark[] = "\x01<directory>";

void snapshot(const std::string& directory, Tree& tree) {
  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) fail("cannot list " + shown(directory));
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(listing);
  for (const std::string& name : names) {
    const std::string path = directory + "/" + name;
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) fail("cannot stat " + shown(path));
    if (S_ISDIR(info.st_mode)) {
      tree[path] = kDirectoryMark;
      snapshot(path, tree);
    } else {
      std::optional<std::string> bytes = read_whole(path);
      if (!bytes) fail("cannot read " + shown(path));
      tree[path] = std::move(*bytes);
    }
  }
}

// The lowest free descriptor: a descriptor left open moves it.
int lowest_free_descriptor() {
  const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (probe < 0) fail("cannot open /dev/null");
  ::close(probe);
  return probe;
}

// The scratch directory as the reference run sees it: names resolved as the
// host resolves them, files read with plain system calls.
class ScratchFiles : public skev::fuzz::ReferenceFiles {
 public:
  explicit ScratchFiles(std::string scratch) : scratch_(std::move(scratch)) {}

  std::optional<std::string> read(std::string_view name) override {
    const std::optional<std::string> path = path_of(name);
    if (!path || !inside(*path, scratch_)) return std::nullopt;
    const int file = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return std::nullopt;
    struct stat info;
    const bool directory = ::fstat(file, &info) == 0 && S_ISDIR(info.st_mode);
    ::close(file);
    if (directory) return std::nullopt;
    return read_whole(*path);
  }

  bool output_can_open() override {
    struct stat info;
    return !(::stat(output_path().c_str(), &info) == 0 && S_ISDIR(info.st_mode));
  }

  bool is_output(std::string_view name) override {
    const std::optional<std::string> path = path_of(name);
    if (!path) return false;
    struct stat include, output;
    // Before the run writes it, a missing output is no file an include could be.
    if (::stat(output_path().c_str(), &output) != 0) return false;
    if (::stat(path->c_str(), &include) != 0) return *path == output_path();
    return include.st_dev == output.st_dev && include.st_ino == output.st_ino;
  }

 private:
  std::optional<std::string> path_of(std::string_view name) const {
    try {
      return skev::resolve_file_name(name, scratch_).path;
    } catch (const skev::RunFailure&) {
      return std::nullopt;
    }
  }
  std::string output_path() const { return *path_of(skev::kOutputName); }

  std::string scratch_;
};

// ---- the checks ----------------------------------------------------------

const std::set<int> kErrorNumbers = {
    skev::kBadArgument,   skev::kNoChannelMemory, skev::kTableFull,    skev::kNoTextMemory,
    skev::kWriteFault,    skev::kBadChannel,      skev::kFileNotFound, skev::kBadChannelMode,
    skev::kChannelInUse,  skev::kDeviceFault,     skev::kDiskFull,     skev::kBadFileName,
    skev::kTooManyFiles,  skev::kDriveNotFound,   skev::kAccessLocked, skev::kDriveNotReady,
    skev::kAccessRefused, skev::kPathNotFound,
};

bool is_upper_hex(std::string_view digits) {
  for (char byte : digits) {
    if (!((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'F'))) return false;
  }
  return true;
}

void check_console(int status, const std::string& console, bool stdout_console,
                   bool stdin_console) {
  const std::string clear = stdout_console ? kClear : "";
  const auto about = [&] {
    return "status " + std::to_string(status) + " with console " + shown(console);
  };
  switch (status) {
    case skev::kStatusUsage:
      FUZZ_CHECK(console == kUsageScreen, "not the usage screen: " + about());
      return;
    case skev::kStatusSuccess:
      FUZZ_CHECK(console == clear, "a normal end showed something: " + about());
      return;
    case skev::kStatusFileError:
      FUZZ_CHECK(console == clear + "File error\r\n", "not the file error: " + about());
      return;
    case skev::kStatusFailure:
      break;
    default:
      fail("unknown exit " + about());
  }
  std::string_view rest = console;
  const bool cleared = rest.substr(0, clear.size()) == clear && !clear.empty();
  if (cleared) rest.remove_prefix(clear.size());
  const std::string_view head = "\r\nError ";
  const std::string_view middle = " occurred in line 0 of module SKEV     at address ";
  FUZZ_CHECK(rest.substr(0, head.size()) == head, "no report line: " + about());
  rest.remove_prefix(head.size());
  FUZZ_CHECK(
      rest.size() >= 2 && rest[0] >= '0' && rest[0] <= '9' && rest[1] >= '0' && rest[1] <= '9',
      "no error number: " + about());
  const int error_number = (rest[0] - '0') * 10 + (rest[1] - '0');
  FUZZ_CHECK(kErrorNumbers.count(error_number) == 1, "an unknown error number: " + about());
  rest.remove_prefix(2);
  FUZZ_CHECK(rest.substr(0, middle.size()) == middle, "a malformed report line: " + about());
  rest.remove_prefix(middle.size());
  FUZZ_CHECK(rest.size() >= 11 && is_upper_hex(rest.substr(0, 4)) && rest[4] == ':' &&
                 is_upper_hex(rest.substr(5, 4)) && rest.substr(9, 2) == "\r\n",
             "a malformed location: " + about());
  const int step = std::stoi(std::string(rest.substr(0, 4)), nullptr, 16);
  FUZZ_CHECK(step >= 1 && step <= 8, "an unknown step: " + about());
  FUZZ_CHECK(step != 1 || error_number == skev::kBadArgument,
             "an argument failure other than 5: " + about());
  FUZZ_CHECK(cleared == (stdout_console && step != 1),
             "the screen was cleared " + std::string(cleared ? "" : "not ") + "at step " +
                 std::to_string(step) + ": " + about());
  rest.remove_prefix(11);
  const std::string prompt =
      stdout_console && stdin_console ? "\r\nHit any key to return to system<key>\r\n" : "";
  FUZZ_CHECK(rest == prompt, "the report ends wrongly: " + about());
}

// True when `output` is, file after file, some of each file's lines in
// their order, each followed by CR LF. Tries the first match each time,
// then every way if that fails: a line can hold CR LF itself.
bool made_of_lines(std::string_view output, const std::vector<std::vector<std::string>>& files) {
  auto matches = [&](std::size_t at, const std::string& line) {
    return output.size() - at >= line.size() + 2 && output.compare(at, line.size(), line) == 0 &&
           output.compare(at + line.size(), 2, "\r\n") == 0;
  };
  std::size_t at = 0;
  for (const auto& lines : files) {
    for (const std::string& line : lines) {
      if (matches(at, line)) at += line.size() + 2;
    }
  }
  if (at == output.size()) return true;
  std::set<std::size_t> reached = {0};
  for (const auto& lines : files) {
    for (const std::string& line : lines) {
      std::vector<std::size_t> more;
      for (std::size_t from : reached) {
        if (matches(from, line)) more.push_back(from + line.size() + 2);
      }
      reached.insert(more.begin(), more.end());
    }
  }
  return reached.count(output.size()) == 1;
}

void check_files(int status, const RunHost& host, const std::string& scratch, const Tree& before,
                 const Tree& after) {
  std::optional<OpenRecord> output;
  std::size_t last_write = 0;
  int writes = 0;
  for (std::size_t i = 0; i < host.opens.size(); ++i) {
    const OpenRecord& open = host.opens[i];
    if (open.mode != skev::ChannelMode::Output) continue;
    if (output) {
      FUZZ_CHECK(open.path == output->path,
                 "two files written: " + shown(output->path) + " and " + shown(open.path));
    }
    output = open;
    last_write = i;
    ++writes;
  }
  const auto about = [&] { return " (status " + std::to_string(status) + ")"; };
  if (status == skev::kStatusFileError || status == skev::kStatusUsage) {
    FUZZ_CHECK(!output, "a file was written" + about());
  }
  if (status == skev::kStatusSuccess) {
    FUZZ_CHECK(writes >= 2, "a normal end after " + std::to_string(writes) + " writes");
  }
  if (output) {
    const std::filesystem::path written(output->path);
    FUZZ_CHECK(written.parent_path().string() == scratch &&
                   skev::equal_ignoring_case(written.filename().string(), skev::kOutputName),
               "the output went to " + shown(output->path));
  }
  for (const auto& [path, bytes] : before) {
    if (output && path == output->path) continue;
    auto now = after.find(path);
    FUZZ_CHECK(now != after.end(), shown(path) + " vanished" + about());
    FUZZ_CHECK(now->second == bytes, shown(path) + " changed" + about());
  }
  for (const auto& [path, bytes] : after) {
    FUZZ_CHECK(before.count(path) == 1 || (output && path == output->path),
               shown(path) + " was created" + about());
  }
  if (!output) return;
  auto written = after.find(output->path);
  FUZZ_CHECK(written != after.end() && written->second != kDirectoryMark,
             "the output " + shown(output->path) + " is missing" + about());

  // The include files that the last write read, in order; the output itself
  // is read back after it and adds nothing.
  std::vector<std::vector<std::string>> includes;
  for (std::size_t i = last_write + 1; i < host.opens.size(); ++i) {
    const OpenRecord& open = host.opens[i];
    if (skev::same_file(open.key, output->key)) continue;
    auto bytes = after.find(open.path);
    FUZZ_CHECK(bytes != after.end(), "an include read from outside: " + shown(open.path));
    includes.push_back(skev::fuzz::reference_lines(bytes->second).lines);
  }
  FUZZ_CHECK(made_of_lines(written->second, includes),
             "the output " + shown(written->second) + " is not made of the lines of its " +
                 std::to_string(includes.size()) + " include files in order" + about());
}

std::string expected_console(const skev::fuzz::ReferenceRun& expected, bool stdout_console,
                             bool stdin_console) {
  const std::string clear = stdout_console ? kClear : "";
  switch (expected.status) {
    case skev::kStatusUsage:
      return kUsageScreen;
    case skev::kStatusSuccess:
      return clear;
    case skev::kStatusFileError:
      return clear + "File error\r\n";
    default:
      break;
  }
  char report[100];
  std::snprintf(report, sizeof report,
                "\r\nError %02d occurred in line 0 of module SKEV     at address %04X:%04X\r\n",
                expected.error, static_cast<unsigned>(expected.step),
                static_cast<unsigned>(expected.line > 0xFFFF ? 0xFFFF : expected.line));
  std::string console = expected.step == 1 ? "" : clear;
  console += report;
  if (stdout_console && stdin_console) console += "\r\nHit any key to return to system<key>\r\n";
  return console;
}

void check_against_reference(const skev::fuzz::ReferenceRun& expected, int status,
                             const RunHost& host, const Tree& after, bool stdout_console,
                             bool stdin_console) {
  const std::string console = expected_console(expected, stdout_console, stdin_console);
  FUZZ_CHECK(status == expected.status && host.console == console,
             "status " + std::to_string(status) + " and console " + shown(host.console) +
                 ", the reference run ends with " + std::to_string(expected.status) + " and " +
                 shown(console));
  const OpenRecord* output = nullptr;
  for (const OpenRecord& open : host.opens) {
    if (open.mode == skev::ChannelMode::Output) output = &open;
  }
  FUZZ_CHECK((output != nullptr) == expected.written,
             std::string("skeved.inc was ") + (output ? "" : "not ") +
                 "written, the reference run says otherwise");
  if (output == nullptr) return;
  auto written = after.find(output->path);
  FUZZ_CHECK(written != after.end() && written->second == expected.output,
             "skeved.inc holds " +
                 shown(written != after.end() ? written->second : std::string("nothing"), 400) +
                 ", the reference run wrote " + shown(expected.output, 400));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kMaxInput) return 0;
  prepare_base();
  const bool stdout_console = data[0] & 1;
  const bool stdin_console = data[0] & 2;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string_view> pieces;
  for (std::size_t from = 0;;) {
    const std::size_t cut = input.find("|||", from);
    pieces.push_back(input.substr(from, cut == std::string_view::npos ? cut : cut - from));
    if (cut == std::string_view::npos) break;
    from = cut + 3;
  }

  const std::string directory = scratch_base + "/run";
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
  if (::mkdir(directory.c_str(), 0755) != 0) fail("cannot make the scratch directory");
  if (::chdir(directory.c_str()) != 0) fail("cannot enter the scratch directory");
  char* here = ::getcwd(nullptr, 0);
  const std::string scratch = here != nullptr ? here : directory;
  std::free(here);

  // A name with nothing after it is an empty file.
  for (std::size_t i = 1; i < pieces.size() && i < 2 * kMaxFiles; i += 2)
    place_file(scratch, pieces[i], i + 1 < pieces.size() ? pieces[i + 1] : std::string_view());
  Tree before;
  snapshot(scratch, before);
  ScratchFiles files(scratch);
  const skev::fuzz::ReferenceRun expected =
      skev::fuzz::reference_run(std::string_view(pieces[0]), files);
  const int free_before = lowest_free_descriptor();

  RunHost host(std::string(pieces[0]), stdout_console, stdin_console, scratch);
  int status = -1;
  try {
    skev::run_program(host);
  } catch (const ProcessExit& exit) {
    status = exit.status;
  }

  if (std::getenv("SKEV_FUZZ_VERBOSE") != nullptr) {
    std::fprintf(stderr, "status %d, console %s, %zu opens\n", status, shown(host.console).c_str(),
                 host.opens.size());
  }
  FUZZ_CHECK(host.open_handles() == 0, "a file is still open at the end of the run");
  FUZZ_CHECK(lowest_free_descriptor() == free_before, "a descriptor was left open");
  check_console(status, host.console, stdout_console, stdin_console);
  Tree after;
  snapshot(scratch, after);
  check_files(status, host, scratch, before, after);
  check_against_reference(expected, status, host, after, stdout_console, stdin_console);

  if (::chdir(original_directory.c_str()) != 0) fail("cannot go back to the first directory");
  std::filesystem::remove_all(directory, ignored);
  return 0;
}
