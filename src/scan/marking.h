// Reference marking: a catalogued name is used by a line when its first
// occurrence in the line is followed by a blank or by the line end. Flags
// are only ever set, never cleared.
#ifndef SKEV_SCAN_MARKING_H_
#define SKEV_SCAN_MARKING_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "channel/channel.h"
#include "scan/catalogue.h"
#include "scan/name_matcher.h"
#include "text/text.h"

namespace skev {

// The rule for one name, as a plain search: the reference that the fast
// marking is measured and tested against.
bool line_uses_name(TextView line, TextView name);

// Sets the referenced flags of a catalogue line by line. The matcher is
// built from the catalogue at the first line, so the catalogue must be
// complete by then.
class Marker {
 public:
  explicit Marker(DeclarationCatalogue& catalogue) : catalogue_(catalogue) {}

  // Sets the flag of every catalogue entry whose name `line` uses.
  void mark_line(TextView line);

  // Marks, in one scan, with the lines at the start of `bytes` that read
  // exactly as their bytes before a CR LF (no byte 0 or 26, no LF just before
  // the CR, shorter than 32,767 bytes), as mark_line would line by line.
  // Stops before the first other line, before a line whose CR LF is not in
  // `bytes`, and before a line with more candidate names than it keeps track
  // of. Returns the bytes of the lines it took and adds their count to `lines`.
  std::size_t mark_plain_lines(TextView bytes, std::uint64_t& lines);

  // Marks with every remaining line of the Input channel `channel`, plain
  // runs of them in bulk; adds each line to `counted` as it is taken, for
  // the failure report, and returns how many there were.
  std::uint64_t mark_lines(Channels& channels, int channel, std::uint64_t& counted);

  DeclarationCatalogue& catalogue() { return catalogue_; }

 private:
  NameMatcher& matcher();

  DeclarationCatalogue& catalogue_;
  std::unique_ptr<NameMatcher> matcher_;
};

}  // namespace skev

#endif  // SKEV_SCAN_MARKING_H_
