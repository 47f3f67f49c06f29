#!/usr/bin/env bash
# skev-bundle on POV-Ray's sample scenes: every scene that has an #include is
# rendered as it is and as its bundle (in a directory without include files,
# with no library path); fails when fewer scenes come out pixel-identical than
# tools/render_check.bundle_baseline records. Also checks that the manual
# page renders cleanly.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/packages.sh
source .ci/release_build.sh

export DEBIAN_FRONTEND=noninteractive
install_missing /usr/share/povray-3.7/scenes:povray-examples \
  /usr/share/povray-3.7/include:povray-includes povray:povray groff:groff-base python3:python3

# The release build that .ci/run has made.
release_build --target skev-bundle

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
