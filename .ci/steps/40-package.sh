#!/usr/bin/env bash
# The Debian package: build it from a release build of its own, install it
# with dpkg, run the installed skev on the bundled example and compare its
# skeved.inc byte for byte with the build tree's, check the installed manual
# pages, then remove the package again. Also checks that cmake --install puts
# every file under the prefix it is given. Runs as root.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/packages.sh
root=$(pwd)

fail() {
  echo "package: $*" >&2
  exit 1
}

if [ "$(id -u)" -ne 0 ]; then
  echo "package: skipped: installing a package with dpkg needs root"
  exit 0
fi
command -v dpkg >/dev/null 2>&1 || {
  echo "package: skipped: no dpkg on this system"
  exit 0
}

export DEBIAN_FRONTEND=noninteractive
need=()
command -v dpkg-shlibdeps >/dev/null 2>&1 || need+=(dpkg-dev)
command -v man >/dev/null 2>&1 || need+=(man-db)
command -v groff >/dev/null 2>&1 || need+=(groff-base)
if [ ${#need[@]} -gt 0 ]; then
  apt_get update -qq && apt_get install -y -qq "${need[@]}" >/dev/null
fi

build=build/package
work=$(mktemp -d)
installed_by_us=0
cleanup() {
  if [ "$installed_by_us" = 1 ] && dpkg -s skev >/dev/null 2>&1; then
    dpkg_locked -r skev >/dev/null || echo "package: could not remove skev" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT

quietly() { # command...: its output is shown only when it fails
  "$@" >"$work/log" 2>&1 || {
    cat "$work/log" >&2
    fail "failed: $*"
  }
}

if dpkg -s skev >/dev/null 2>&1; then
  # A run that was killed before its cleanup; the check needs a clean slate.
  echo "package: skev is installed already ($(dpkg-query -W -f='${Version}' skev)); removing it first"
  quietly dpkg_locked -r skev
fi

echo "-- release build in $build"
quietly cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSKEV_BUILD_TESTS=OFF
quietly cmake --build "$build" -j"$(nproc)"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"

echo "-- cpack -G DEB"
rm -f "$build"/skev_*.deb
(cd "$build" && quietly cpack -G DEB)
debs=("$build"/skev_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "expected one skev_*.deb in $build, found: ${debs[*]}"
fi
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "skev_${version}_${arch}.deb" ] || fail "package file is $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = skev ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), project says $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture), dpkg says $arch"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
field Depends | grep -q 'libc6' || fail "Depends does not name libc6: $(field Depends)"

# The package holds exactly what cmake --install puts under a prefix.
echo "-- cmake --install into a scratch prefix"
prefix=$work/prefix
rm -f "$build/install_manifest.txt"
quietly cmake --install "$build" --prefix "$prefix"
[ -f "$build/install_manifest.txt" ] || fail "cmake --install wrote no install_manifest.txt"
while IFS= read -r file; do
  case "$file" in
    "$prefix"/*) [ -e "$file" ] || fail "listed as installed but missing: $file" ;;
    *) fail "installed outside the prefix: $file" ;;
  esac
done <"$build/install_manifest.txt"
for file in bin/skev share/man/man1/skev.1; do
  [ -f "$prefix/$file" ] || fail "cmake --install did not install $file"
done
[ -x "$prefix/bin/skev" ] || fail "$prefix/bin/skev is not executable"
(cd "$prefix" && find . -type f | sed 's|^\./|/usr/|' | sort) >"$work/prefix.list"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sed 's|^\./|/|' | sort >"$work/deb.list"
diff -u "$work/prefix.list" "$work/deb.list" >&2 ||
  fail "the package's files differ from what cmake --install installs"

man_opts=()
if grep -rqsE '^path-exclude=?.*/usr/share/man' /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d; then
  echo "-- dpkg is set to leave out manual pages here; asking it to keep skev's"
  man_opts+=("--path-include=/usr/share/man/man1/skev*")
fi

echo "-- dpkg -i $(basename "$deb")"
installed_by_us=1
quietly dpkg_locked "${man_opts[@]}" -i "$deb"
dpkg -s skev | grep -q '^Status: install ok installed' || fail "skev is not installed after dpkg -i"
dpkg -L skev >"$work/installed.list"
bin=$(grep -E '/bin/skev$' "$work/installed.list" || true)
if [ -z "$bin" ] || [ ! -x "$bin" ]; then
  fail "dpkg -L skev lists no executable skev"
fi
mapfile -t pages < <(grep -E '/man1/[^/]+\.1$' "$work/installed.list")
[ ${#pages[@]} -gt 0 ] || fail "dpkg -L skev lists no manual pages"
grep -qE '/man1/skev\.1$' "$work/installed.list" || fail "skev.1 is not installed"

echo "-- installed $bin against the build tree's skev on the example"
tree_bin=build/release/skev
if [ ! -x "$tree_bin" ]; then
  echo "-- no $tree_bin (the test workflow did not run here); using $build/skev"
  tree_bin=$build/skev
fi
run_example() { # binary, directory: runs skev room.pov room.inc there
  cp -r "$root/examples" "$2"
  local status=0
  (cd "$2" && "$1" room.pov room.inc </dev/null >"$2.console" 2>&1) || status=$?
  [ "$status" -eq 0 ] || fail "$1 on the example ended with status $status: $(cat "$2.console")"
  [ ! -s "$2.console" ] || fail "$1 on the example wrote to the console: $(cat "$2.console")"
  [ -s "$2/skeved.inc" ] || fail "$1 on the example left no skeved.inc or an empty one"
}
run_example "$bin" "$work/installed"
run_example "$root/$tree_bin" "$work/tree"
cmp "$work/installed/skeved.inc" "$work/tree/skeved.inc" ||
  fail "the installed skev's skeved.inc differs from the build tree's"
echo "   skeved.inc: $(wc -c <"$work/installed/skeved.inc") bytes, identical"

status=0
"$bin" </dev/null >"$work/usage" 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "installed skev with no arguments ended with $status, not 2"
grep -q 'Usage: SKEV infile.POV outfile.INC' "$work/usage" || fail "installed skev showed no usage screen"

if grep -qE '/bin/skev-report$' "$work/installed.list"; then
  report=$(grep -E '/bin/skev-report$' "$work/installed.list")
  "$report" --help >/dev/null || fail "$report --help failed"
  grep -qE '/man1/skev-report\.1$' "$work/installed.list" || fail "skev-report.1 is not installed"
fi

echo "-- manual pages: ${pages[*]}"
for page in "${pages[@]}"; do
  [ -s "$page" ] || fail "$page is missing or empty"
  MANWIDTH=80 man -l "$page" >"$work/page.txt" 2>"$work/page.err" || fail "man -l $page failed: $(cat "$work/page.err")"
  [ ! -s "$work/page.err" ] || fail "man -l $page warned: $(cat "$work/page.err")"
  name=$(basename "$page" .1)
  grep -q "^NAME" "$work/page.txt" || fail "man -l $page shows no NAME section"
  grep -q "^ *$name " "$work/page.txt" || fail "man -l $page does not name $name"
  groff -man -ww -Tutf8 "$page" 2>"$work/groff.err" >/dev/null || fail "groff failed on $page"
  [ ! -s "$work/groff.err" ] || fail "groff -ww warned on $page: $(cat "$work/groff.err")"
  grep -qF "$version" <(grep '^\.TH ' "$page") || fail "$page does not give the version $version in .TH"
  found=$(man -w "$name" 2>/dev/null || true)
  [ "$found" = "$page" ] || fail "man -w $name finds '$found', not $page"
done

echo "-- dpkg -r skev"
quietly dpkg_locked -r skev
installed_by_us=0
if dpkg -s skev 2>/dev/null | grep -q '^Status: install ok installed'; then
  fail "skev is still installed after dpkg -r"
fi
while IFS= read -r file; do
  [ -d "$file" ] || [ ! -e "$file" ] || fail "$file is left after dpkg -r"
done <"$work/installed.list"
echo "package: $(basename "$deb") built, installed, checked and removed"
