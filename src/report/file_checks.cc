/*
 * Holds two of the report's checks: whether a file's line ends make skev read it differently from
 * the renderer, and whether skev could write its output in the current directory. The first walks
 * the files of the analysis and returns its findings directly. The second works in two steps:
 * predict_end asks the file system and returns a PredictedEnd, and check_predicted_end turns that
 * value into a warning without looking at the disk again. Nothing is kept between calls, so the
 * caller carries the prediction from one step to the other. The wording of error numbers is shared
 * through skev_stops_with.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>

#include "failure/run_failure.h"
#include "output/block_copier.h"
#include "report/checks.h"
#include "report/finding_text.h"

namespace skev::report {
namespace {

// What each number that a run of skev can end with means, in the words of
// its manual.
const char* end_meaning(int error_number) {
  // The result is never null, so skev_stops_with can append it unchecked. A number given a case
  // here keeps the wording of that case, even if reading_refusal_wording has words for it too.
  switch (error_number) {
    case kBadArgument:
      return "a line of 32,767 bytes or more";
    case kTableFull:
      return "more than 16 include files, or more than 1,000 declarations";
    case kChannelInUse:
      return "an include file is skeved.inc itself, which is being written";
    case kAccessLocked:
      return "the file is locked, or the file system is read-only";
    case kAccessRefused:
      return "access refused";
    default:
      // A null here means that there is no special wording for the number, and control falls
      // through to the general phrase below.
      if (const char* wording = reading_refusal_wording(error_number)) return wording;
      return "a failure";
  }
}

// Pads with a zero to at least two digits and cuts nothing off: 5 gives "05", 75 gives "75" and
// 123 gives "123". Sixteen bytes hold any 32-bit int with its sign and the closing null, at most
// 12 bytes.
std::string two_digits(int number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%02d", number);
  return digits;
}

}  // namespace

// Builds one phrase with no full stop, so that a caller can add to it, as check_predicted_end does
// with a colon and the reason. With kAccessRefused as 75, the number the manual page gives for an
// output that cannot be written, the text is "skev stops with error 75 (access refused)".
std::string skev_stops_with(int error_number) {
  return "skev stops with error " + two_digits(error_number) + " (" + end_meaning(error_number) +
         ")";
}

// Adds at most one warning per path, placed at the first lone LF of the file; a file without one
// adds nothing. The number of lone LF bytes, compared with the number of lines skev sees, decides
// between the two wordings.
Findings check_line_ends(const Analysis& analysis) {
  Findings found;
  std::set<std::string> done;  // a file listed twice is looked at once
  for (std::size_t f = 0; f < analysis.files.size(); ++f) {
    const SourceFile& file = analysis.files[f];
    // insert() reports false for a path already in the set. The finding therefore carries the
    // index of the first listing of a file, and with it the role the file has there.
    if (!done.insert(file.path).second) continue;
    // These three start afresh for each file. The line and column mean something only once lone is
    // above zero.
    int first_line = 0;
    std::size_t first_column = 0;
    std::int64_t lone = 0;
    for (int number = 1; number <= file.line_count(); ++number) {
      // The find below relies on this test: a line let through must contain '\n', or find would
      // return npos and the column would be meaningless.
      if (!file.holds_line_feed(number)) continue;
      const TextView line = file.line(number);
      // A count still at zero marks the first line with a lone LF, so the position has to be
      // stored before this line's bytes are added below. Later lines raise the count but leave the
      // position alone.
      if (lone == 0) {
        first_line = number;
        first_column = line.find('\n');
      }
      // One line of skev's can hold many LF bytes, so bytes are counted here and not lines. A file
      // with a single CR LF at its very end can be one line holding hundreds of them.
      lone += std::count(line.begin(), line.end(), '\n');
    }
    // Past this point lone is at least 1, so a file with no lines at all never reaches the
    // comparison below, where 0 >= 0 would hold.
    if (lone == 0) continue;
    const std::string& shown = file.shown;
    const std::string fix = "convert it to CR LF line ends: unix2dos " + shown;
    // More lone LF bytes than lines that skev sees: the file's own line ends
    // are LF, so skev reads many of the renderer's lines as one.
    if (lone >= file.line_count()) {
      // Equal counts come here too: 2 lone LF bytes in 2 lines take this branch, while 3 in 100
      // lines count as mixed line ends. The consequence named depends on the role of the file,
      // since the scene is read for its #include lines and the other files for their #declare
      // lines.
      const std::string what = f == kSceneFile
                                   ? "lists only the first #include of each run of lines"
                                   : "catalogues only the first #declare of each run of lines";
      // Each lone LF is counted as one more line on top of those skev sees. With 300 lone LF bytes
      // in a file that skev sees as 1 line, the detail says that skev reads its 301 lines as 1.
      // The column passed on is the 0-based offset that find returned.
      add_finding(
          found.warnings, {static_cast<int>(f), first_line}, static_cast<int>(first_column),
          "line-ends", Text(file.name), in_quotes(shown) + " has LF line ends (a Unix text file)",
          "skev reads its " + std::to_string(lone + file.line_count()) + " lines as " +
              std::to_string(file.line_count()) + ", since only CR LF ends a line, and " + what,
          fix);
    } else {
      // Here the lone LF bytes are fewer than skev's lines, so the detail gives their number alone
      // and no total of lines. The position is that of the first one, as the wording says.
      add_finding(found.warnings, {static_cast<int>(f), first_line}, static_cast<int>(first_column),
                  "line-ends", Text(file.name), in_quotes(shown) + " mixes line ends",
                  "skev reads " + std::to_string(lone) +
                      " lone LF byte(s), the first here, as part of a line",
                  fix);
    }
  }
  return found;
}

// Tests the output file when it exists and the current directory when it does not. The answer
// holds for the directory and permissions at the time of the call, so the process must be in the
// directory where skev would run.
PredictedEnd predict_end() {
  // skev writes skeved.inc in the current directory, and first empties or
  // creates it. access() stands in for the open, which the report must not
  // make: it would empty the file.
  PredictedEnd end;
  // Fills in the result captured by reference. The branches below exclude one another, so it runs
  // at most once per call.
  const auto refused = [&](int error, const char* why) {
    end.error_number = error;
    end.why = why;
  };
  // The word struct is needed, because the function stat hides the type of the same name.
  struct stat info {};
  // stat() follows symbolic links, so a link is judged by its target. Any failure of it, a
  // dangling link included, leads to the test of the directory below.
  if (::stat(kOutputName, &info) == 0) {
    // This has to come before the access() test: a directory can grant write permission and still
    // cannot be opened for writing as a file.
    if (S_ISDIR(info.st_mode)) {
      refused(kAccessRefused, "skeved.inc is a directory");
    } else if (::access(kOutputName, W_OK) != 0) {
      // errno is read straight after the access() that failed, before another call can change it.
      // EROFS is kept apart because skev reports a read-only file system under a different number
      // from a missing permission.
      if (errno == EROFS) {
        refused(kAccessLocked, "the file system is read-only");
      } else {
        refused(kAccessRefused, "skeved.inc cannot be written");
      }
    }
  } else if (::access(".", W_OK) != 0) {
    // Creating a file needs write permission on the directory that will hold it, so "." stands in
    // for the file that is not there yet. The split by errno is the same as above.
    if (errno == EROFS) {
      refused(kAccessLocked, "the file system is read-only");
    } else {
      refused(kAccessRefused,
              "the current directory cannot be written, so skeved.inc cannot be "
              "made there");
    }
  }
  // When neither test refused, the result is returned as it was constructed; check_predicted_end
  // takes an error number of 0 as a normal end.
  return end;
}

// Gives one warning for a predicted failure and an empty result for error number 0. It works from
// its argument alone, so it can word a PredictedEnd whatever produced it.
Findings check_predicted_end(const PredictedEnd& end) {
  Findings found;
  if (end.error_number == 0) return found;
  Finding finding;
  // The finding is about a file that the report does not read, so there is no source position to
  // give: the column is negative and the place keeps its default. The fields are set one by one
  // because add_finding has no parameter for a path.
  finding.column = -1;
  finding.kind = "predicted-end";
  finding.subject = kOutputName;
  finding.path = kOutputName;
  finding.message = "skev would not end normally here";
  // Joins the general meaning of the number to the particular reason, for example "skev stops with
  // error 75 (access refused): skeved.inc is a directory".
  finding.detail = skev_stops_with(end.error_number) + ": " + end.why;
  finding.fix = "run skev where it can write skeved.inc, or make it writable (chmod u+w)";
  found.warnings.push_back(std::move(finding));
  return found;
}

}  // namespace skev::report
