// The run state: everything a run holds from its arguments to its end. Each
// table is filled by one pass and read by the later ones.
#ifndef SKEV_RUN_RUN_STATE_H_
#define SKEV_RUN_RUN_STATE_H_

#include <cstdint>
#include <memory>

#include "host/host.h"
#include "scan/catalogue.h"
#include "scan/include_list.h"
#include "scan/name_matcher.h"
#include "text/channel.h"
#include "text/text.h"

namespace skev {

struct WordTable {
  static constexpr int kSlots = 10;
  Text words[kSlots];  // slot 1 is words[0]
  int count = 0;
};

// Which step of the run is under way and which line of the file in hand it
// has reached: the location that a failure report shows.
struct Location {
  int step = 0;
  std::uint64_t line = 0;
};

// Steps as the failure report numbers them.
enum Step : int {
  kStepArguments = 1,
  kStepClearScreen = 2,
  kStepIncludeList = 3,
  kStepCatalogue = 4,
  kStepMarkScene = 5,
  kStepFirstWrite = 6,
  kStepReread = 7,
  kStepRewrite = 8,
};

struct RunState {
  explicit RunState(Host& run_host, std::size_t buffer_size = Channels::kDefaultBufferSize)
      : host(run_host), channels(run_host, buffer_size) {}

  Host& host;
  Channels channels;
  WordTable words;
  Text pov_argument;
  Text inc_argument;
  IncludeList includes;
  DeclarationCatalogue catalogue;
  std::unique_ptr<NameMatcher> matcher;  // built from the catalogue when marking begins
  Location location;
};

}  // namespace skev

#endif  // SKEV_RUN_RUN_STATE_H_
