#include "host/name_resolution.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "failure/run_failure.h"
#include "host/posix_host.h"
#include "test_support.h"

namespace skev {
namespace {

using skev::testing::error_of;
using skev::testing::read_bytes;
using skev::testing::ScratchDir;
using skev::testing::write_bytes;

// The tree every case runs in, made in the current directory. Each file holds
// its own path, so an open can tell which entry it reached.
void make_tree() {
  for (const char* directory : {"Dir", "Dir/Sub", "exact", "variants", "dir2"}) {
    ASSERT_EQ(::mkdir(directory, 0777), 0) << directory;
  }
  for (const char* file :
       {"colors.inc", "my file.inc", "Dir/Sub/deep.inc", "exact/COLORS.INC", "exact/colors.inc",
        "variants/colors.inc", "variants/cOLORS.INC", "variants/Colors.inc", "variants/CoLoRs.InC",
        "variants/COLORS.inc", "dir2/x.inc"}) {
    write_bytes(file, file);
  }
  ASSERT_EQ(::symlink("loop2.inc", "loop.inc"), 0);
  ASSERT_EQ(::symlink("loop.inc", "loop2.inc"), 0);
}

class NameResolution : public ::testing::Test {
 protected:
  void SetUp() override { make_tree(); }

  std::string in_scratch(const std::string& relative) const {
    return scratch_.path() + "/" + relative;
  }

  ScratchDir scratch_;
};

TEST_F(NameResolution, ComponentsFindTheirEntries) {
  struct ResolveCase {
    std::string name;
    std::string expected;  // relative to the scratch directory
    bool missing_directory;
  };
  const ResolveCase cases[] = {
      {"COLORS.INC", "colors.inc", false},
      {"colors.inc", "colors.inc", false},
      // A byte-exact entry wins over a case-insensitive one that sorts first.
      {"EXACT/colors.inc", "exact/colors.inc", false},
      {"EXACT/COLORS.INC", "exact/COLORS.INC", false},
      {"EXACT/Colors.Inc", "exact/COLORS.INC", false},
      // With no exact entry, the smallest match in byte order.
      {"VARIANTS/COLORS.INC", "variants/COLORS.inc", false},
      {"variants/colors.INC", "variants/COLORS.inc", false},
      {"variants/colors.inc", "variants/colors.inc", false},
      // Both separators, in any mix, and directories in the wrong case.
      {"DIR\\SUB\\DEEP.INC", "Dir/Sub/deep.inc", false},
      {"dir/sub/Deep.Inc", "Dir/Sub/deep.inc", false},
      {"DIR/SUB\\DEEP.INC", "Dir/Sub/deep.inc", false},
      {"DIR//SUB\\\\DEEP.INC", "Dir/Sub/deep.inc", false},
      {"DIR2\\X.INC", "dir2/x.inc", false},  // dir2 is not Dir plus something
      // A blank is a name byte like any other, and is not trimmed.
      {"MY FILE.INC", "my file.inc", false},
      {"MY FILE.INC ", "MY FILE.INC ", false},
      {" COLORS.INC", " COLORS.INC", false},
      // What is not found is kept as spelt.
      {"NOPE.INC", "NOPE.INC", false},
      {"skeved.inc", "skeved.inc", false},
      {"DIR/SUB/NOPE.INC", "Dir/Sub/NOPE.INC", false},
      {"NODIR/X.INC", "NODIR/X.INC", true},
      {"NODIR\\MORE\\X.INC", "NODIR/MORE/X.INC", true},
      {"COLORS.INC/X", "colors.inc/X", false},
      // "." and ".." are entries like any other, kept as spelt.
      {"DIR/./SUB/../SUB/DEEP.INC", "Dir/./Sub/../Sub/deep.inc", false},
      {"./COLORS.INC", "./colors.inc", false},
      // Not drive letters.
      {"1:X", "1:X", false},
      {"CC:X", "CC:X", false},
      {":X", ":X", false},
  };
  // Listed afresh, then through listings kept across the cases: first made,
  // then taken as kept.
  DirectoryListings kept;
  for (const char* listings : {"fresh", "kept, first", "kept, again"}) {
    for (const ResolveCase& c : cases) {
      SCOPED_TRACE(::testing::PrintToString(c.name) + " listed " + listings);
      const ResolvedName resolved = resolve_file_name(
          c.name, scratch_.path(), std::string(listings) == "fresh" ? nullptr : &kept);
      EXPECT_EQ(resolved.path, in_scratch(c.expected));
      EXPECT_EQ(resolved.missing_directory, c.missing_directory);
    }
  }
}

// A directory too big to keep is listed afresh for each name, with the same answers.
TEST_F(NameResolution, AHugeDirectoryAnswersAsASmallOne) {
  ASSERT_EQ(::mkdir("huge", 0777), 0);
  for (int i = 0; i < 5000; ++i)
    write_bytes("huge/f" + std::to_string(i) + ".inc", "");
  write_bytes("huge/Late.inc", "");
  write_bytes("huge/LATE.inc", "");
  DirectoryListings kept;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(resolve_file_name("HUGE/F4999.INC", scratch_.path(), &kept).path,
              in_scratch("huge/f4999.inc"));
    EXPECT_EQ(resolve_file_name("HUGE/LATE.INC", scratch_.path(), &kept).path,
              in_scratch("huge/LATE.inc"));
    EXPECT_EQ(resolve_file_name("HUGE/NONE.INC", scratch_.path(), &kept).path,
              in_scratch("huge/NONE.INC"));
  }
}

// Where the directory cannot be listed, or does not list every entry it
// has, a name spelt as an entry still finds it.
TEST_F(NameResolution, EntriesThatNoListingShows) {
  struct ResolveCase {
    std::string name;
    std::string expected;
    bool missing_directory;
  };
  {
    // No descriptor left for a listing: only the spellings as given are found.
    const int lowest_free = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(lowest_free, 0);
    ::close(lowest_free);
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(lowest_free);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const ResolveCase cases[] = {
        {"exact/COLORS.INC", "exact/COLORS.INC", false},
        {"exact/colors.inc", "exact/colors.inc", false},
        {"EXACT/colors.inc", "EXACT/colors.inc", true},
        {"Dir/Sub/NOPE.INC", "Dir/Sub/NOPE.INC", false},
    };
    // A listing that failed is not kept: each name is asked again.
    DirectoryListings kept;
    std::vector<ResolvedName> got;
    for (DirectoryListings* listings : {static_cast<DirectoryListings*>(nullptr), &kept, &kept}) {
      for (const ResolveCase& c : cases)
        got.push_back(resolve_file_name(c.name, scratch_.path(), listings));
    }
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    for (std::size_t i = 0; i < got.size(); ++i) {
      const ResolveCase& c = cases[i % std::size(cases)];
      SCOPED_TRACE(c.name + (i < std::size(cases) ? " listed fresh" : " through kept listings"));
      EXPECT_EQ(got[i].path, in_scratch(c.expected));
      EXPECT_EQ(got[i].missing_directory, c.missing_directory);
    }
  }
  if (::access("/proc/self/comm", F_OK) == 0) {
    // A thread's directory in /proc opens by its number but is not listed.
    std::promise<pid_t> started;
    std::promise<void> done;
    std::thread thread([&] {
      started.set_value(static_cast<pid_t>(::syscall(SYS_gettid)));
      done.get_future().wait();
    });
    const std::string thread_directory = "/proc/" + std::to_string(started.get_future().get());
    const ResolvedName resolved = resolve_file_name(thread_directory + "/COMM", "/");
    done.set_value();
    thread.join();
    EXPECT_EQ(resolved.path, thread_directory + "/comm");
    EXPECT_FALSE(resolved.missing_directory);
  }
}

TEST_F(NameResolution, ALeadingSeparatorStartsAtTheRoot) {
  std::string from_root = scratch_.path() + "\\DIR\\SUB\\DEEP.INC";
  EXPECT_EQ(resolve_file_name(from_root, "/elsewhere").path, in_scratch("Dir/Sub/deep.inc"));
  std::replace(from_root.begin(), from_root.end(), '/', '\\');
  EXPECT_EQ(resolve_file_name(from_root, "/elsewhere").path, in_scratch("Dir/Sub/deep.inc"));
}

TEST_F(NameResolution, NamesTheSystemCannotTake) {
  struct RefusedName {
    const char* what;
    std::string name;
    int error_number;
  };
  std::string long_path;
  for (int i = 0; i < 20; ++i)
    long_path += std::string(250, 'p') + "/";
  const RefusedName cases[] = {
      {"drive and backslash", "C:\\X.INC", kDriveNotFound},
      {"lower-case drive", "c:x.inc", kDriveNotFound},
      {"drive alone", "Z:", kDriveNotFound},
      {"component of 256 bytes", std::string(256, 'n'), kBadFileName},
      {"long component inside", "DIR/" + std::string(256, 'n') + "/X", kBadFileName},
      {"path too long", long_path + "X.INC", kBadFileName},
  };
  for (const RefusedName& c : cases) {
    EXPECT_EQ(error_of([&] { resolve_file_name(c.name, scratch_.path()); }), c.error_number)
        << c.what;
  }
  EXPECT_EQ(resolve_file_name(std::string(255, 'n'), scratch_.path()).path,
            in_scratch(std::string(255, 'n')));
}

TEST(OpenOnTheRealHost, ErrorNumbersAndTheEntriesReached) {
  struct OpenCase {
    const char* name;
    ChannelMode mode;
    int error_number;        // 0 when it opens
    const char* reads;       // Input: the file reached
    const char* created_as;  // Output: the entry that holds the file afterwards
  };
  using enum ChannelMode;
  const OpenCase cases[] = {
      {"COLORS.INC", Input, 0, "colors.inc", nullptr},
      {"Variants\\Colors.Inc", Input, 0, "variants/COLORS.inc", nullptr},
      {"dir\\sub\\DEEP.INC", Input, 0, "Dir/Sub/deep.inc", nullptr},
      {"NOPE.INC", Input, kFileNotFound, nullptr, nullptr},
      {"DIR/NOPE.INC", Input, kFileNotFound, nullptr, nullptr},
      {"NODIR/X.INC", Input, kPathNotFound, nullptr, nullptr},
      {"NODIR/X.INC", Output, kPathNotFound, nullptr, nullptr},
      {"COLORS.INC/X", Input, kPathNotFound, nullptr, nullptr},
      {"COLORS.INC/X", Output, kPathNotFound, nullptr, nullptr},
      {"DIR", Input, kAccessRefused, nullptr, nullptr},
      {"dir\\sub", Input, kAccessRefused, nullptr, nullptr},
      {"DIR", Output, kAccessRefused, nullptr, nullptr},
      {"LOOP.INC", Input, kBadFileName, nullptr, nullptr},
      {"LOOP.INC", Output, kBadFileName, nullptr, nullptr},
      {"skeved.inc", Output, 0, nullptr, "skeved.inc"},
      {"DIR/SUB/NEW.INC", Output, 0, nullptr, "Dir/Sub/NEW.INC"},
      {"Colors.Inc", Output, 0, nullptr, "colors.inc"},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.mode == Input ? " for Input" : " for Output"));
    // A fresh tree per case: the Output cases create and empty files.
    ScratchDir scratch;
    make_tree();
    PosixHost host(0, nullptr);
    FileHandle file = -1;
    const int raised = error_of([&] { file = host.open_file(host.resolve_name(c.name), c.mode); });
    EXPECT_EQ(raised, c.error_number);
    if (raised != 0) continue;
    if (c.mode == Input) {
      char buffer[64];
      const std::size_t got = host.read_file(file, buffer, sizeof buffer);
      EXPECT_EQ(std::string(buffer, got), c.reads);
      host.close_file(file, c.mode);
    } else {
      host.write_file(file, "new", 3);
      host.close_file(file, c.mode);
      EXPECT_EQ(read_bytes(c.created_as), "new");
      // No second spelling of it was created beside it.
      const std::filesystem::path created(c.created_as);
      std::size_t spellings = 0;
      for (const auto& entry : std::filesystem::directory_iterator(
               created.has_parent_path() ? created.parent_path() : std::filesystem::path("."))) {
        if (equal_ignoring_case(entry.path().filename().string(), created.filename().string())) {
          ++spellings;
        }
      }
      EXPECT_EQ(spellings, 1u);
    }
  }
}

// The host keeps its listings for the run; a file the run creates is found
// by every name that resolves to it from then on, not hidden by a listing
// made before it was there.
TEST(OpenOnTheRealHost, AFileTheRunCreatesIsFoundAfterwards) {
  struct CreateCase {
    const char* created;    // as the run spells it when it opens the file for Output
    const char* asked;      // a spelling asked before and after
    const char* neighbour;  // an entry of the same directory, asked before
    const char* before;     // the path the asked spelling resolves to before
    const char* after;      // and afterwards
  };
  const CreateCase cases[] = {
      {"skeved.inc", "SKEVED.INC", "COLORS.INC", "SKEVED.INC", "skeved.inc"},
      {"dir/Sub/made.inc", "DIR/SUB/MADE.INC", "DIR/SUB/DEEP.INC", "Dir/Sub/MADE.INC",
       "Dir/Sub/made.inc"},
  };
  for (const CreateCase& c : cases) {
    SCOPED_TRACE(c.created);
    ScratchDir scratch;
    make_tree();
    PosixHost host(0, nullptr);
    EXPECT_EQ(host.resolve_name(c.asked).path, scratch.path() + "/" + c.before);
    host.resolve_name(c.neighbour);
    const FileHandle file = host.open_file(host.resolve_name(c.created), ChannelMode::Output);
    host.close_file(file, ChannelMode::Output);
    EXPECT_EQ(host.resolve_name(c.asked).path, scratch.path() + "/" + c.after);
  }
}

// A file or directory removed after its listing was kept: the open's error
// number tells which, as it would have with the directories listed afresh.
TEST(OpenOnTheRealHost, WhatWentAfterItsListingWasKept) {
  struct RemoveCase {
    std::vector<const char*> removed;  // in order
    int error_number;
  };
  const RemoveCase cases[] = {
      {{"Dir/Sub/deep.inc"}, kFileNotFound},
      {{"Dir/Sub/deep.inc", "Dir/Sub"}, kPathNotFound},
  };
  for (const RemoveCase& c : cases) {
    SCOPED_TRACE(c.removed.back());
    ScratchDir scratch;
    make_tree();
    PosixHost host(0, nullptr);
    const FileHandle file =
        host.open_file(host.resolve_name("DIR/SUB/DEEP.INC"), ChannelMode::Input);
    host.close_file(file, ChannelMode::Input);
    for (const char* path : c.removed)
      ASSERT_EQ(::remove(path), 0) << path;
    EXPECT_EQ(error_of([&] {
                host.open_file(host.resolve_name("DIR/SUB/DEEP.INC"), ChannelMode::Input);
              }),
              c.error_number);
    // Every later name is matched afresh.
    write_bytes("NEW.inc", "");
    EXPECT_EQ(host.resolve_name("NEW.INC").path, scratch.path() + "/NEW.inc");
  }
}

TEST_F(NameResolution, AFileThatCannotBeReadIsRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  write_bytes("locked.inc", "x");
  ASSERT_EQ(::chmod("locked.inc", 0), 0);
  PosixHost host(0, nullptr);
  for (const ChannelMode mode : {ChannelMode::Input, ChannelMode::Output}) {
    EXPECT_EQ(error_of([&] { host.open_file(host.resolve_name("LOCKED.INC"), mode); }),
              kAccessRefused);
  }
}

TEST(HostErrorNumbers, Open) {
  struct OpenMapping {
    int posix_error;
    ChannelMode mode;
    bool missing_directory;
    int expected;
  };
  using enum ChannelMode;
  const OpenMapping cases[] = {
      {ENOENT, Input, false, kFileNotFound},
      {ENOENT, Input, true, kPathNotFound},
      {ENOENT, Output, false, kPathNotFound},
      {ENOENT, Output, true, kPathNotFound},
      {ENOTDIR, Input, false, kPathNotFound},
      {ENOTDIR, Output, false, kPathNotFound},
      {EACCES, Input, false, kAccessRefused},
      {EACCES, Output, false, kAccessRefused},
      {EPERM, Input, false, kAccessRefused},
      {EPERM, Output, false, kAccessRefused},
      {EISDIR, Output, false, kAccessRefused},
      {EROFS, Output, false, kAccessLocked},
      {EMFILE, Input, false, kTooManyFiles},
      {ENFILE, Output, false, kTooManyFiles},
      {ENAMETOOLONG, Input, false, kBadFileName},
      {ELOOP, Output, false, kBadFileName},
      // Any other refusal: "not found" for Input, "cannot create" for Output.
      {EINVAL, Input, false, kFileNotFound},
      {EINVAL, Output, false, kTooManyFiles},
      {ENOSPC, Output, false, kTooManyFiles},
  };
  for (const OpenMapping& c : cases) {
    EXPECT_EQ(open_error_number(c.posix_error, c.mode, c.missing_directory), c.expected)
        << "errno " << c.posix_error << (c.mode == Input ? " Input" : " Output")
        << (c.missing_directory ? ", missing directory" : "");
  }
}

TEST(HostErrorNumbers, ReadAndWrite) {
  struct Mapping {
    int posix_error;
    int read_expected;
    int write_expected;
  };
  const Mapping cases[] = {
      {EIO, kDeviceFault, kWriteFault},         {ENOSPC, kAccessRefused, kDiskFull},
      {EDQUOT, kAccessRefused, kDiskFull},      {EACCES, kAccessRefused, kAccessRefused},
      {EPERM, kAccessRefused, kAccessRefused},  {EISDIR, kAccessRefused, kAccessRefused},
      {EINVAL, kAccessRefused, kAccessRefused}, {EBADF, kAccessRefused, kAccessRefused},
      {EROFS, kAccessRefused, kAccessLocked},
  };
  for (const Mapping& c : cases) {
    EXPECT_EQ(read_error_number(c.posix_error), c.read_expected) << "read errno " << c.posix_error;
    EXPECT_EQ(write_error_number(c.posix_error), c.write_expected)
        << "write errno " << c.posix_error;
  }
}

}  // namespace
}  // namespace skev
