#!/usr/bin/env bash
# The README's worked example is a real scene: it renders with POV-Ray, and
# renders pixel for pixel the same with skeved.inc in place of its includes,
# as the README tells the reader to put it.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/packages.sh
source .ci/release_build.sh

export DEBIAN_FRONTEND=noninteractive
install_missing povray:povray python3:python3

# The release build that .ci/run has made.
release_build
skev=$(realpath "$build/skev")
report=$(realpath "$build/src/report/skev-report")

# POV-Ray reads files only below the directories its configuration permits;
# /tmp is one of them.
work=$(mktemp -d /tmp/skev-example-XXXXXX)
trap 'rm -rf "$work"' EXIT
cp examples/* "$work/"
: > "$work/empty.ini"

render() {  # directory, output image
  (cd "$1" && POVINI="$work/empty.ini" povray +Iroom.pov +O"$2" +FP +W160 +H120 +WT1 -D -P \
    -GS -GR >"$2.log" 2>&1) || { cat "$1/$2.log" >&2; echo "example: $1 does not render" >&2; exit 1; }
}

echo "-- skev and skev-report on examples/"
(cd "$work" && "$skev" room.pov room.inc)
(cd "$work" && "$report" --fail-on-warning room.pov room.inc)

echo "-- renders: the example's includes, then skeved.inc in their place"
render "$work" original.ppm
mkdir "$work/pruned"
cp "$work/skeved.inc" "$work/pruned/"
# The README's instruction: the first #include line becomes #include
# "skeved.inc", and the other two go.
sed -e 's/^#include "palette\.inc"\r$/#include "skeved.inc"\r/' \
    -e '/^#include "materials\.inc"\r$/d' -e '/^#include "furniture\.inc"\r$/d' \
    "$work/room.pov" >"$work/pruned/room.pov"
if grep -q 'palette\|materials\|furniture' "$work/pruned/room.pov"; then
  echo "example: room.pov's #include lines are not the ones the README names" >&2
  exit 1
fi
render "$work/pruned" pruned.ppm

python3 - "$work/original.ppm" "$work/pruned/pruned.ppm" <<'PY'
import sys
sys.path.insert(0, "tools")
from render_check import pixels
original, pruned = (pixels(open(path, "rb").read()) for path in sys.argv[1:])
if len(set(original)) < 16:
    sys.exit("example: the render is nearly blank")
if original != pruned:
    sys.exit("example: the render with skeved.inc differs from the original")
print("example: %d pixel bytes, identical with skeved.inc" % len(original))
PY
