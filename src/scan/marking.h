// Reference marking: a catalogued name is used by a line when its first
// occurrence in the line is followed by a blank or by the line end. Flags
// are only ever set, never cleared.
#ifndef SKEV_SCAN_MARKING_H_
#define SKEV_SCAN_MARKING_H_

#include <memory>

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

  DeclarationCatalogue& catalogue() { return catalogue_; }

 private:
  NameMatcher& matcher();

  DeclarationCatalogue& catalogue_;
  std::unique_ptr<NameMatcher> matcher_;
};

}  // namespace skev

#endif  // SKEV_SCAN_MARKING_H_
