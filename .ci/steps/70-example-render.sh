#!/usr/bin/env bash
# The README's worked example is a real scene: it renders with POV-Ray, and
# renders pixel for pixel the same with skeved.inc in place of its includes,
# as the README tells the reader to put it.
set -euo pipefail
cd "$(dirname "$0")/../.."

export DEBIAN_FRONTEND=noninteractive
need=()
command -v povray >/dev/null 2>&1 || need+=(povray)
command -v python3 >/dev/null 2>&1 || need+=(python3)
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq && apt-get install -y -qq "${need[@]}" >/dev/null
fi

build=${SKEV_BUILD_DIR:-build/release}
if [ -z "${SKEV_BUILD_DIR:-}" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$(nproc)" >/dev/null
fi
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
