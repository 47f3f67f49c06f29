#!/usr/bin/env bash
# POV-Ray's sample scenes: the corpus test (skev on every scene, and
# skev-report's kept set against skeved.inc), the render check (do the pruned
# scenes render the same, and does the report explain those that do not),
# and skev-report's manual page and --help.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/packages.sh
source .ci/release_build.sh

export DEBIAN_FRONTEND=noninteractive
install_missing /usr/share/povray-3.7/scenes:povray-examples \
  /usr/share/povray-3.7/include:povray-includes povray:povray groff:groff-base python3:python3

# The release build that .ci/run has made.
release_build

echo "-- manual page"
warnings=$(groff -man -ww -Tutf8 man/skev-report.1 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "$warnings" >&2
  echo "man/skev-report.1 does not render cleanly" >&2
  exit 1
fi
if ! diff <("$build/src/report/skev-report" --help) \
    <(groff -man -Tascii -rHY=0 -P-cbou man/skev-report.1 | cat -s); then
  echo "skev-report --help differs from man/skev-report.1" >&2
  exit 1
fi

echo "-- corpus test"
# The scenes are installed now: a skip would hide that nothing was checked.
SKEV_CORPUS_REQUIRED=1 ctest --test-dir "$build" -L corpus --output-on-failure

echo "-- render check"
python3 tools/render_check.py --skev "$build/skev" --report "$build/src/report/skev-report" \
  --baseline tools/render_check.baseline
