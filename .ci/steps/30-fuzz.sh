#!/usr/bin/env bash
# Bounded fuzzing: installs clang and its libFuzzer runtime when they are
# missing, then fuzz/run.sh builds the targets, replays the kept regression
# inputs and runs each target for a minute (SKEV_FUZZ_SECONDS), failing on
# any crash, leak, timeout or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/packages.sh

# True when clang++ can build and link a libFuzzer target with the sanitizers.
can_build_fuzzers() {
  command -v clang++ >/dev/null 2>&1 || return 1
  local probe
  probe=$(mktemp -d)
  printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
    'extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }' \
    >"$probe/probe.cc"
  clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cc" -o "$probe/probe" \
    >/dev/null 2>&1
  local status=$?
  rm -rf "$probe"
  return $status
}

if ! can_build_fuzzers; then
  if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
    echo "fuzz: skipped: clang++ with the libFuzzer runtime is missing and cannot be installed here (needs root and apt-get: clang libclang-rt-14-dev)"
    exit 0
  fi
  # Debian 12: clang++ comes with clang, the fuzzer runtime with
  # libclang-rt-14-dev (only recommended by clang), llvm-symbolizer with llvm.
  export DEBIAN_FRONTEND=noninteractive
  apt_get update -qq
  apt_get install -y -qq clang libclang-rt-14-dev llvm >/dev/null
  if ! can_build_fuzzers; then
    echo "fuzz: clang++ still cannot build a libFuzzer target after installing clang libclang-rt-14-dev" >&2
    exit 1
  fi
fi

bash fuzz/run.sh
