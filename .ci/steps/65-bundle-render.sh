#!/usr/bin/env bash
# skev-bundle on POV-Ray's sample scenes: every scene that has an #include is
# rendered as it is and as its bundle (in a directory without include files,
# with no library path); fails when fewer scenes come out pixel-identical than
# tools/render_check.bundle_baseline records. Also checks that the manual
# page renders cleanly.
set -euo pipefail
cd "$(dirname "$0")/../.."

export DEBIAN_FRONTEND=noninteractive
need=()
[ -d /usr/share/povray-3.7/scenes ] || need+=(povray-examples)
[ -d /usr/share/povray-3.7/include ] || need+=(povray-includes)
command -v povray >/dev/null 2>&1 || need+=(povray)
command -v groff >/dev/null 2>&1 || need+=(groff-base)
command -v python3 >/dev/null 2>&1 || need+=(python3)
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq && apt-get install -y -qq "${need[@]}" >/dev/null
fi

# The release build that .ci/run has made; SKEV_BUILD_DIR names another.
if [ -n "${SKEV_BUILD_DIR:-}" ]; then
  build=$SKEV_BUILD_DIR
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "$(nproc)" --target skev-bundle >/dev/null
else
  build=build/release
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$(nproc)" --target skev-bundle >/dev/null
fi

echo "-- manual page"
warnings=$(groff -man -ww -Tutf8 man/skev-bundle.1 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "$warnings" >&2
  echo "man/skev-bundle.1 does not render cleanly" >&2
  exit 1
fi

echo "-- bundle render check"
python3 tools/bundle_check.py --bundle "$build/src/bundle/skev-bundle" \
  --baseline tools/render_check.bundle_baseline
