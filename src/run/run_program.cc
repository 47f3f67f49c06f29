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
  // Each step first sets the location that a failure report shows.
  const struct {
    Step step;
    void (*run)(RunState&);
  } steps[] = {
      {kStepArguments, read_arguments},
      {kStepClearScreen, [](RunState& s) { clear_screen(s); }},
      {kStepIncludeList, collect_includes},
      {kStepCatalogue, build_catalogue},
      {kStepMarkScene, mark_scene},
      {kStepFirstWrite, write_pruned_include},
  };
  for (const auto& step : steps) {
    state.location = {step.step, 0};
    step.run(state);
  }
  // The closure loop sets its own steps, and ends the run.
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
