#!/usr/bin/env bash
# The fault and terminal tests on the real binary, run on their own once more
# so that the log names every case this machine could not produce and why:
# the main test run counts a skipped test without saying what it skipped.
# They need root (tmpfs mounts, running as nobody), strace and setpriv; as
# another user or without the tools they skip, each with its reason.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/packages.sh

export DEBIAN_FRONTEND=noninteractive
need=()
for tool in strace:strace setpriv:util-linux; do
  command -v "${tool%%:*}" >/dev/null 2>&1 || need+=("${tool##*:}")
done
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    apt_get update -qq && apt_get install -y -qq "${need[@]}" >/dev/null
  else
    echo "not root: cannot install ${need[*]}; the tests that need them will say so"
  fi
fi
[ "$(id -u)" -eq 0 ] || echo "not root: the full-disk and read-only cases will be skipped"

failed=0
for preset in release asan; do
  tests="build/$preset/skev_tests"
  if [ ! -x "$tests" ]; then
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$(nproc)" >/dev/null
  fi
  log=$(mktemp)
  echo "-- $preset build"
  if ! "$tests" --gtest_filter='Fault*:Terminal*' >"$log" 2>&1; then
    cat "$log"
    failed=1
  fi
  # A skip prints "file:line: Skipped", its reason, then the line
  # "[  SKIPPED ] Suite.Name (N ms)".
  awk '
    /: Skipped$/ { reading = 1; reason = ""; next }
    /^\[  SKIPPED \] [A-Za-z0-9_]+\.[A-Za-z0-9_]+ \(/ {
      print "   skipped " $4 ": " reason
      reading = 0
      next
    }
    reading { reason = reason (reason == "" ? "" : " ") $0 }
  ' "$log"
  grep -E '^\[  (PASSED|FAILED) +\] [0-9]+ test' "$log" | sed 's/^/   /' || true
  rm -f "$log"
done
exit "$failed"
