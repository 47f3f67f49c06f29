// The run state: everything a run holds from its arguments to its end. Each
// table is filled by one pass and read by the later ones.
#ifndef SKEV_RUN_RUN_STATE_H_
#define SKEV_RUN_RUN_STATE_H_

#include "run/arguments.h"
#include "run/run_context.h"
#include "scan/catalogue.h"
#include "scan/include_list.h"
#include "scan/marking.h"
#include "text/text.h"

namespace skev {

struct RunState : RunContext {
  using RunContext::RunContext;

  WordTable words;
  Text pov_argument;
  Text inc_argument;
  IncludeList includes;
  DeclarationCatalogue catalogue;
  Marker marker{catalogue};
};

}  // namespace skev

#endif  // SKEV_RUN_RUN_STATE_H_
