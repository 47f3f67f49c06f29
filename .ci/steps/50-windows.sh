#!/usr/bin/env bash
# Windows: cross-builds skev.exe and the companions beside it with mingw-w64
# (cmake --workflow --preset windows), checks that they need no DLL beyond
# those every Windows has, then runs under Wine, headless, in a scratch
# prefix: the host layer's own check (tests/windows/windows_host_check.cc),
# the end-to-end cases of the test suite against skev.exe, the Windows-only
# cases, and the companions' cases against their native builds
# (tests/windows/companions_on_windows_test.cc). Installs mingw-w64 and
# Wine when missing; skips only when the registry has no such packages.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/packages.sh
source .ci/wine.sh
started=$SECONDS
step=windows
skipped="skev.exe was neither built nor tested"

wine_install
wine_prefix

echo "-- cross-build: cmake --workflow --preset windows"
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
quietly cmake --workflow --preset windows
exe=$root/build/windows/skev.exe
[ -f "$exe" ] || fail "the cross-build made no $exe"
# Each program with a manual page is built for Windows, beside skev.exe.
for page in man/*.1; do
  program=$root/build/windows/$(basename "$page" .1).exe
  [ -f "$program" ] || fail "the cross-build made no $program"
  # Linked statically: nothing of the C++ runtime, libgcc or winpthreads as a DLL.
  while read -r dll; do
    case "${dll,,}" in
      kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | ntdll.dll) ;;
      *) fail "$(basename "$program") needs $dll, which Windows does not have" ;;
    esac
  done < <(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p')
  echo "   $(basename "$program"): $(wc -c <"$program") bytes, imports only system DLLs"
done

echo "-- helpers for the tests under Wine"
tools=$work/tools
mkdir -p "$tools"
flags=(-std=c++20 -O2 -Wall -Wextra -Wpedantic -Werror -static -s)
quietly "$cxx" "${flags[@]}" tests/windows/launch_tail.cc -o "$tools/launch_tail.exe"
quietly "$cxx" "${flags[@]}" tests/windows/hold_file.cc -o "$tools/hold_file.exe"
quietly "$cxx" "${flags[@]}" -Isrc tests/windows/windows_host_check.cc build/windows/libskev_core.a \
  -o "$tools/windows_host_check.exe"

echo "-- Wine: a scratch prefix"
timeout 300 wineboot -i >"$work/wineboot.log" 2>&1 || {
  cat "$work/wineboot.log" >&2
  fail "wineboot -i could not make a prefix in $WINEPREFIX: Wine cannot start here"
}
timeout 120 wineserver -w || fail "the wineserver did not settle after wineboot"
wine_keep_server
status=0
(cd "$work" && timeout 60 wine "$exe" </dev/null >"$work/usage" 2>"$work/usage.err") || status=$?
if [ "$status" -ne 2 ] || ! grep -q 'Usage: SKEV infile.POV outfile.INC' "$work/usage"; then
  cat "$work/usage.err" >&2
  fail "wine skev.exe with no arguments ended with status $status and no usage screen: Wine cannot run it"
fi

echo "-- the host layer's own check"
mkdir "$work/check"
(cd "$work/check" && timeout 120 wine "$tools/windows_host_check.exe" </dev/null) ||
  fail "windows_host_check failed"

tests_bin=${SKEV_HOST_TESTS:-build/release/skev_tests}
if [ ! -x "$tests_bin" ]; then
  echo "-- no $tests_bin (the test workflow did not run here); building it"
  quietly cmake --preset release
  quietly cmake --build --preset release
fi

# The tests describe a command tail as a list of words; Wine would quote the
# words that are empty or hold blanks, so launch_tail.exe joins them into one
# command line, as the tail is made on a system that passes a list.
cat >"$work/wine-launch" <<EOF
#!/bin/sh
program=\$1
shift
exec timeout 120 wine "$tools/launch_tail.exe" "Z:\$(printf '%s' "\$program" | tr / '\\\\')" "\$@"
EOF
chmod +x "$work/wine-launch"

# Cases that cannot hold under Windows semantics, left out with the reason:
excluded=(
  # Three cases that Windows cannot pose: "a tail beginning with a tab
  # keeps it in the scene name" (a file name cannot hold a tab), and "a tail
  # of 32,767 bytes" and "of 32,768 bytes" (a command line holds at most
  # 32,767 characters with the program's name, so such a tail never reaches
  # the program).
  EndToEnd.CommandLineBeyondWindows
  # "The exact spelling comes first" and "else the first match in byte
  # order": they lay out names that differ only in letter case, which are one
  # file on Windows and cannot stand side by side.
  EndToEnd.CaseVariantsSideBySide
)
filter="EndToEnd.*:WindowsEndToEnd.*:*OnWindows.*:-$(
  IFS=:
  echo "${excluded[*]}"
)"
listed=$("$tests_bin" --gtest_list_tests --gtest_filter="$filter" | grep -c '^  ' || true)
[ "$listed" -gt 0 ] || fail "$tests_bin has no end-to-end cases for the filter $filter"

echo "-- end-to-end cases under Wine ($listed tests; left out: ${excluded[*]})"
status=0
export SKEV_TEST_REPORT_EXE=$root/build/windows/skev-report.exe
[ ! -f "$root/build/windows/skev-bundle.exe" ] || export SKEV_TEST_BUNDLE_EXE=$root/build/windows/skev-bundle.exe
SKEV_TEST_BINARY=$exe SKEV_TEST_LAUNCHER=$work/wine-launch SKEV_TEST_HOLDER=$tools/hold_file.exe \
  timeout 1800 "$tests_bin" --gtest_filter="$filter" </dev/null >"$work/e2e.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  cat "$work/e2e.log" >&2
  fail "end-to-end cases under Wine failed (status $status)"
fi
if grep -q '^\[  SKIPPED \]' "$work/e2e.log"; then
  grep -B3 '^\[  SKIPPED \]' "$work/e2e.log" >&2
  fail "cases were skipped under Wine, where every one of them must run"
fi
passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\./\1/p' "$work/e2e.log")
[ "${passed:-0}" -eq "$listed" ] || fail "$listed tests selected, ${passed:-0} passed"
echo "-- the programs under Wine: built and checked in $((SECONDS - started)) s"
echo "windows: $passed passed, 0 failed"
