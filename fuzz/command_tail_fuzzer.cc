// read_arguments on a command tail made of the fuzz input, held against the
// plain model of reference.h: the words and both arguments as the model
// has them, or exit status 2 and exactly the usage screen, or 5 raised for
// a tail (or a word with three blanks before it) longer than a text.
//
// Each input is tried twice: as it is, and padded with letters to just
// around the longest tail a text holds, where the length check sits.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "failure/run_failure.h"
#include "fuzz_support.h"
#include "host/host.h"
#include "reference.h"
#include "run/arguments.h"
#include "run/run_ends.h"
#include "run/run_state.h"

namespace {

using skev::fuzz::fail;
using skev::fuzz::ProcessExit;
using skev::fuzz::shown;

const char kUsageScreen[] = "\r\nSKEV:\r\n\r\nUsage: SKEV infile.POV outfile.INC\r\n\r\n";

// Nothing but the tail and the console: the arguments open no file.
class TailHost : public skev::Host {
 public:
  explicit TailHost(std::string tail) : tail_(std::move(tail)) {}

  skev::Text command_tail() override { return tail_; }
  void ignore_interrupt() override {}
  void write_console(skev::TextView bytes) override { console += bytes; }
  bool stdin_is_console() override { fail("stdin tested"); }
  bool stdout_is_console() override { fail("stdout tested"); }
  void clear_console() override { fail("console cleared"); }
  void wait_for_key() override { fail("key awaited"); }
  skev::ResolvedName resolve_name(skev::TextView) override { fail("name resolved"); }
  skev::FileKey key_of(const skev::ResolvedName&) override { fail("file key taken"); }
  skev::FileHandle open_file(const skev::ResolvedName&, skev::ChannelMode) override {
    fail("file opened");
  }
  skev::FileKey key_of_open(skev::FileHandle, const skev::ResolvedName&) override {
    fail("file key taken");
  }
  std::size_t read_file(skev::FileHandle, char*, std::size_t) override { fail("file read"); }
  void write_file(skev::FileHandle, const char*, std::size_t) override { fail("file written"); }
  void close_file(skev::FileHandle, skev::ChannelMode) override { fail("file closed"); }

  std::string console;

 protected:
  void exit_process(int status) override { throw ProcessExit{status}; }

 private:
  std::string tail_;
};

void try_tail(const std::string& tail) {
  const skev::fuzz::ReferenceArguments expected = skev::fuzz::reference_arguments(tail);
  TailHost host(tail);
  skev::RunState state(host);
  std::optional<int> status;
  std::optional<int> raised;
  try {
    skev::read_arguments(state);
  } catch (const ProcessExit& exit) {
    status = exit.status;
  } catch (const skev::RunFailure& failure) {
    raised = failure.error_number;
  }
  const auto about = [&] { return " for the tail " + shown(tail); };
  if (expected.too_long) {
    FUZZ_CHECK(raised == skev::kBadArgument, "an over-long tail or word did not raise 5" + about());
    FUZZ_CHECK(host.console.empty(), "an over-long tail or word wrote to the console" + about());
    return;
  }
  FUZZ_CHECK(!raised, "read_arguments raised " + std::to_string(raised.value_or(0)) + about());
  if (expected.usage) {
    FUZZ_CHECK(status == skev::kStatusUsage, "no usage screen" + about());
    FUZZ_CHECK(host.console == kUsageScreen,
               "the usage screen was " + shown(host.console) + about());
    return;
  }
  FUZZ_CHECK(!status, "the run ended with status " + std::to_string(status.value_or(0)) + about());
  FUZZ_CHECK(host.console.empty(), "accepted arguments wrote " + shown(host.console) + about());
  FUZZ_CHECK(state.words.count >= 0 && state.words.count <= skev::WordTable::kSlots,
             "word count " + std::to_string(state.words.count) + about());
  FUZZ_CHECK(static_cast<std::size_t>(state.words.count) == expected.words.size(),
             "word count " + std::to_string(state.words.count) + ", expected " +
                 std::to_string(expected.words.size()) + about());
  for (int slot = 0; slot < state.words.count; ++slot) {
    FUZZ_CHECK(state.words.words[slot] == expected.words[slot],
               "word " + std::to_string(slot + 1) + " is " + shown(state.words.words[slot]) +
                   ", expected " + shown(expected.words[slot]) + about());
  }
  FUZZ_CHECK(
      skev::fuzz::ends_with_four(state.pov_argument, ".POV") && state.pov_argument == expected.pov,
      "scene argument " + shown(state.pov_argument) + ", expected " + shown(expected.pov) +
          about());
  FUZZ_CHECK(
      skev::fuzz::ends_with_four(state.inc_argument, ".INC") && state.inc_argument == expected.inc,
      "include argument " + shown(state.inc_argument) + ", expected " + shown(expected.inc) +
          about());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string tail(reinterpret_cast<const char*>(data), size);
  try_tail(tail);
  if (size <= skev::fuzz::kLineLimit) {
    // Padding lands the normalised length on either side of the limit.
    std::string padded = tail;
    padded.append(skev::fuzz::kLineLimit - size + (size & 1), 'x');
    try_tail(padded);
  }
  return 0;
}
