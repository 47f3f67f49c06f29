// The one failure type of the system: an operation that cannot complete raises
// a RunFailure carrying the error number that names the cause. Only the guarded
// open and the run sequence catch it; nothing retries. Each number is defined
// here with the words that say it to a reader.
#ifndef SKEV_FAILURE_RUN_FAILURE_H_
#define SKEV_FAILURE_RUN_FAILURE_H_

namespace skev {

// Error numbers that the system raises.
enum ErrorNumber : int {
  kBadArgument = 5,      // an argument outside an operation's domain, an over-long line
  kNoChannelMemory = 7,  // no memory left for a channel
  kTableFull = 9,        // a 17th include or a 1001st declaration
  kNoTextMemory = 14,    // memory for texts exhausted
  kWriteFault = 25,      // the device failed while writing
  kBadChannel = 52,      // empty name, or a channel used while closed
  kFileNotFound = 53,    // the file does not exist
  kBadChannelMode = 54,  // a channel used against its mode
  kChannelInUse = 55,    // channel already open, or the same file open on the other one
  kDeviceFault = 57,     // any other failure of the disk or device
  kDiskFull = 61,        // the disk took fewer bytes than given
  kBadFileName = 64,     // a name the file system cannot take
  kTooManyFiles = 67,    // no more files can be open or created
  kDriveNotFound = 68,   // a drive that does not exist
  kAccessLocked = 70,    // locked, shared or write-protected
  kDriveNotReady = 71,   // the drive is not ready
  kUnknownMedia = 72,    // the disk's media is not recognised
  kAccessRefused = 75,   // the file system refused access
  kPathNotFound = 76,    // a directory on the path does not exist
};

// What a file that could not be read was refused for, in the words a reader
// of a report sees; nullptr for the numbers that reading a file never raises.
const char* reading_refusal_wording(int error_number);

struct RunFailure {
  int error_number;
};

[[noreturn]] inline void raise_failure(int error_number) {
  throw RunFailure{error_number};
}

}  // namespace skev

#endif  // SKEV_FAILURE_RUN_FAILURE_H_
