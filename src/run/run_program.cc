#include "run/run_program.h"

#include <new>

#include "failure/run_failure.h"
#include "run/arguments.h"
#include "run/passes.h"
#include "run/run_ends.h"
#include "run/run_state.h"

namespace skev {
namespace {

[[noreturn]] void run_steps(RunState& state) {
  state.location = {kStepArguments, 0};
  read_arguments(state);
  state.location = {kStepClearScreen, 0};
  clear_screen(state);
  state.location = {kStepIncludeList, 0};
  collect_includes(state);
  state.location = {kStepCatalogue, 0};
  build_catalogue(state);
  state.location = {kStepMarkScene, 0};
  mark_scene(state);
  state.location = {kStepFirstWrite, 0};
  write_pruned_include(state);
  close_over_references(state);
}

}  // namespace

void run_program(Host& host) {
  host.ignore_interrupt();
  RunState state(host);
  try {
    run_steps(state);
  } catch (const RunFailure& failure) {
    failure_report(state, failure.error_number);
  } catch (const std::bad_alloc&) {
    failure_report(state, kNoTextMemory);
  }
}

}  // namespace skev
