// What the drivers of a run share: the host, the two channels, and the
// location that a failure report shows. The tables each pass fills are
// handed to it on their own.
#ifndef SKEV_RUN_RUN_CONTEXT_H_
#define SKEV_RUN_RUN_CONTEXT_H_

#include <cstddef>
#include <cstdint>

#include "channel/channel.h"
#include "host/host.h"

namespace skev {

// Which step of the run is under way and which line of the file in hand it
// has reached.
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

struct RunContext {
  explicit RunContext(Host& run_host, std::size_t buffer_size = Channels::kDefaultBufferSize)
      : host(run_host), channels(run_host, buffer_size) {}

  Host& host;
  Channels channels;
  Location location;
};

}  // namespace skev

#endif  // SKEV_RUN_RUN_CONTEXT_H_
