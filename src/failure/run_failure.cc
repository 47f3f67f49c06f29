/*
 * Maps an error number to fixed words for a report; the strings are literals, so callers never
 * free them, but must check for nullptr.
 */
#include "failure/run_failure.h"

namespace skev {

const char* reading_refusal_wording(int error_number) {
  // Beside the numbers above; a new number that a read can raise gets its
  // words here.
  switch (error_number) {
    case kBadArgument:
      return "a line of 32,767 bytes or more, longer than skev can read";
    case kNoChannelMemory:
    case kNoTextMemory:
      return "out of memory";
    case kBadChannel:
      return "an empty file name";
    // Two channels may read one file; an Input open clashes over the same file only when the other
    // channel writes it.
    case kChannelInUse:
      return "it is the file that skev writes";
    case kDeviceFault:
      return "the device failed while reading";
    case kFileNotFound:
      return "no such file";
    case kBadFileName:
      return "a name the system cannot take";
    case kTooManyFiles:
      return "too many files are open";
    case kDriveNotFound:
      return "a drive letter, and this system has no drives";
    case kAccessLocked:
      return "the file is locked";
    case kAccessRefused:
      return "access refused";
    case kPathNotFound:
      return "a directory on its path does not exist";
    // Numbers without words here, such as 61 for a full disk, give nullptr.
    default:
      return nullptr;
  }
}

}  // namespace skev
