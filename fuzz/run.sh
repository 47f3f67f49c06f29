#!/usr/bin/env bash
# Builds the fuzz targets with clang, replays every kept regression input,
# then runs each target for a bounded time from its seed corpus. Fails on any
# crash, broken check, leak, timeout, memory limit or sanitizer report, and
# prints how many inputs each target ran.
#
#   fuzz/run.sh [target...]        (default: every target)
#
# The targets run at the same time, one process each.
#
# Environment: SKEV_FUZZ_SECONDS (per target, default 60), SKEV_FUZZ_BUILD
# (build directory, default build/fuzz), SKEV_FUZZ_CXX (default clang++).
# New corpus entries stay in $SKEV_FUZZ_BUILD/corpus/<target> for the next
# run; a failing input is kept in $SKEV_FUZZ_BUILD/artifacts/<target>/, and
# belongs in fuzz/regressions/<target>/ once its cause is fixed.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${SKEV_FUZZ_BUILD:-$root/build/fuzz}
seconds=${SKEV_FUZZ_SECONDS:-60}
compiler=${SKEV_FUZZ_CXX:-clang++}

all_targets=(line_reader command_tail whole_run marking bundle_tokenizer bundle_whole report)
declare -A max_len=([line_reader]=8192 [command_tail]=4096 [whole_run]=65536 [marking]=4096
  [bundle_tokenizer]=8192 [bundle_whole]=16384 [report]=16384)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
for target in "${targets[@]}"; do
  [ -n "${max_len[$target]:-}" ] || { echo "fuzz: no target named '$target'" >&2; exit 2; }
done

if ! command -v "$compiler" >/dev/null 2>&1; then
  echo "fuzz: $compiler not found (Debian: apt-get install clang libclang-rt-14-dev)" >&2
  exit 1
fi

configure=(-S "$here" -B "$build" -DCMAKE_CXX_COMPILER="$compiler")
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
  configure+=(-G Ninja)
fi
mkdir -p "$build"
if ! { cmake "${configure[@]}" && cmake --build "$build" -j"$(nproc)"; } >"$build/build.log" 2>&1; then
  cat "$build/build.log" >&2
  echo "fuzz: the build failed" >&2
  exit 1
fi
# libFuzzer may drop files in the current directory; keep them out of the tree.
cd "$build"

# Reports must stop the target and be readable.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
if ! command -v llvm-symbolizer >/dev/null 2>&1; then
  for candidate in /usr/lib/llvm-*/bin/llvm-symbolizer; do
    [ -x "$candidate" ] && export ASAN_SYMBOLIZER_PATH=$candidate
  done
fi

# Lines that mean a report, whatever the exit status said.
report_pattern='==[0-9]+==ERROR|runtime error:|fuzz check failed|SUMMARY: (Address|Leak|Undefined)|libFuzzer: (deadly signal|timeout|out-of-memory)'

# One target: its regression inputs, then the bounded run. Writes what it
# has to say to $out (messages) and its summary line to $out.summary, and
# fails when the target does.
fuzz_target() { # target, out
  local target=$1 out=$2
  local binary=$build/fuzz_$target
  local logs=$build/logs
  local failed=0
  mkdir -p "$logs" "$build/corpus/$target" "$build/artifacts/$target"
  exec >"$out" 2>&1

  local regressions=("$here/regressions/$target"/*)
  if [ -e "${regressions[0]}" ]; then
    local log=$logs/$target-regressions.log
    if "$binary" -timeout=10 -rss_limit_mb=2048 "${regressions[@]}" >"$log" 2>&1 &&
      ! grep -Eq "$report_pattern" "$log"; then
      echo "fuzz $target: regression inputs replayed: ${#regressions[@]}, all pass"
    else
      echo "fuzz $target: a regression input fails again:"
      tail -n 60 "$log"
      failed=1
    fi
  fi

  local log=$logs/$target.log
  local status=0
  "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="${max_len[$target]}" -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target/" \
    "$build/corpus/$target" "$here/corpus/$target" >"$log" 2>&1 || status=$?
  local runs
  runs=$(sed -n 's/^Done \([0-9]*\) runs in .*/\1/p' "$log" | tail -n 1)
  if [ "$status" -ne 0 ] || [ -z "$runs" ] || grep -Eq "$report_pattern" "$log"; then
    echo "fuzz $target: FAILED (exit status $status); the end of $log:"
    tail -n 60 "$log"
    echo "fuzz $target: the input is kept in $build/artifacts/$target/"
    echo "$target: FAILED after ${runs:-?} executions" >"$out.summary"
    return 1
  fi
  local corpus
  corpus=$(find "$build/corpus/$target" -type f | wc -l)
  echo "fuzz $target: $runs executions in ${seconds} s, no failure (corpus $corpus inputs)"
  echo "$target: $runs executions in ${seconds} s" >"$out.summary"
  return "$failed"
}

# The targets run side by side, each a single process; their messages are
# printed in target order once all have ended.
mkdir -p "$build/logs"
declare -A pid=()
for target in "${targets[@]}"; do
  fuzz_target "$target" "$build/logs/$target.out" &
  pid[$target]=$!
done
failed=()
summary=()
for target in "${targets[@]}"; do
  if ! wait "${pid[$target]}"; then failed+=("$target"); fi
  cat "$build/logs/$target.out"
  summary+=("$(cat "$build/logs/$target.out.summary" 2>/dev/null || echo "$target: ended early")")
done

echo "fuzz summary:"
printf '  %s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failures in ${failed[*]}" >&2
  exit 1
fi
