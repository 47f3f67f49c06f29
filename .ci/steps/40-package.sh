#!/usr/bin/env bash
# The Debian package: build it from a release build of its own, check that
# the Maintainer can be set at build time, run lintian on it (no error, no
# warning), install it with dpkg, check the installed documentation (gzip -9n
# files, the changelog's version, the copyright against LICENSE, the
# examples), run the installed skev on the installed examples and compare its
# skeved.inc byte for byte with the build tree's, check the manual pages (and
# that they share one date and version and name each other), then remove the
# package again. Also checks that cmake --install puts every file under the
# prefix it is given. Runs as root.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/packages.sh
root=$(pwd)

fail() {
  echo "package: $*" >&2
  exit 1
}

# The manual pages ship together: one date, the project's version, and each
# names every other one under SEE ALSO. Checked on the sources, as any user.
echo "-- manual pages in man/"
project_version=$(sed -n 's/^project(skev VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$project_version" ] || fail "no project version in CMakeLists.txt"
dates=()
for page in man/*.1; do
  name=$(basename "$page" .1)
  th=$(grep -m1 '^\.TH ' "$page") || fail "$page has no .TH line"
  # .TH NAME 1 DATE "skev VERSION" "User Commands"
  read -r -a th_words <<<"$th"
  [ "${th_words[1]}" = "${name^^}" ] || fail "$page: .TH names ${th_words[1]}, not ${name^^}"
  [[ "${th_words[3]}" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}$ ]] || fail "$page: .TH date '${th_words[3]}' is not YYYY-MM-DD"
  dates+=("${th_words[3]}")
  grep -qF "\"skev $project_version\"" <<<"$th" || fail "$page: .TH does not say \"skev $project_version\": $th"
  see_also=$(sed -n '/^\.SH SEE ALSO/,/^\.SH /p' "$page" | sed 's/\\-/-/g')
  [ -n "$see_also" ] || fail "$page has no SEE ALSO section"
  for other in man/*.1; do
    [ "$other" = "$page" ] && continue
    grep -qE "^\.BR $(basename "$other" .1) \(1\)" <<<"$see_also" ||
      fail "$page: SEE ALSO does not name $(basename "$other" .1)(1)"
  done
done
[ "$(printf '%s\n' "${dates[@]}" | sort -u | wc -l)" -eq 1 ] ||
  fail "the manual pages carry different dates: ${dates[*]}"
echo "   $(ls man/*.1 | wc -l) pages, dated ${dates[0]}, skev $project_version, each naming the others"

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
command -v lintian >/dev/null 2>&1 || need+=(lintian)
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
quietly cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSKEV_BUILD_TESTS=OFF \
  -DSKEV_PACKAGE_MAINTAINER="SKEV CI <ci@users.noreply.invalid>"
quietly cmake --build "$build" -j"$(nproc)"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"

make_deb() {
  rm -f "$build"/skev_*.deb
  (cd "$build" && quietly cpack -G DEB)
  debs=("$build"/skev_*.deb)
  if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    fail "expected one skev_*.deb in $build, found: ${debs[*]}"
  fi
  deb=${debs[0]}
}

echo "-- cpack -G DEB with -DSKEV_PACKAGE_MAINTAINER set"
make_deb
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[ "$maintainer" = "SKEV CI <ci@users.noreply.invalid>" ] ||
  fail "Maintainer is '$maintainer', not the one given with -DSKEV_PACKAGE_MAINTAINER"

echo "-- cpack -G DEB with the project's Maintainer"
quietly cmake -S . -B "$build" -USKEV_PACKAGE_MAINTAINER
make_deb
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "skev_${version}_${arch}.deb" ] || fail "package file is $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = skev ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), project says $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture), dpkg says $arch"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ "$(field Priority)" = optional ] || fail "Priority: $(field Priority)"
[[ "$(field Maintainer)" =~ ^[A-Za-z][^\<\>]*\ \<[^@\ ]+@[^\>\ ]+\>$ ]] ||
  fail "Maintainer is not 'Name <address>': $(field Maintainer)"
case "$(field Maintainer)" in
  *example.org* | *example.com* | *localhost*) fail "Maintainer is a placeholder: $(field Maintainer)" ;;
esac
[ -n "$(field Description)" ] || fail "no Description"
field Depends | grep -q 'libc6' || fail "Depends does not name libc6: $(field Depends)"

echo "-- lintian $(basename "$deb")"
# Root is what CI has; lintian only says it would rather not.
status=0
lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.log" 2>&1 || status=$?
sed 's/^/   /' "$work/lintian.log"
[ "$status" -eq 0 ] || fail "lintian found errors or warnings (status $status)"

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
for file in bin/skev share/man/man1/skev.1.gz share/doc/skev/copyright; do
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
if grep -rqsE '^path-exclude=?.*/usr/share/doc' /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d; then
  echo "-- dpkg is set to leave out documentation here; asking it to keep skev's"
  man_opts+=("--path-include=/usr/share/doc/skev/*")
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
mapfile -t pages < <(grep -E '/man1/[^/]+\.1\.gz$' "$work/installed.list")
[ ${#pages[@]} -gt 0 ] || fail "dpkg -L skev lists no manual pages"
grep -qE '/man1/skev\.1\.gz$' "$work/installed.list" || fail "skev.1.gz is not installed"
# Every installed program has its page, and every page its program.
mapfile -t programs < <(grep -E '^/usr/bin/' "$work/installed.list")
for program in "${programs[@]}"; do
  grep -qxF "/usr/share/man/man1/$(basename "$program").1.gz" "$work/installed.list" ||
    fail "$program is installed without its manual page"
done
for page in "${pages[@]}"; do
  grep -qxF "/usr/bin/$(basename "$page" .1.gz)" "$work/installed.list" ||
    fail "$page is installed without its program"
done

echo "-- /usr/share/doc/skev"
doc=/usr/share/doc/skev
gzip_9n() { # file: gzip data with no name, no time stamp, best compression
  gzip -t "$1" || fail "$1 is not gzip data"
  # Header bytes: 3 flags (no FNAME), 4-7 modification time (0), 8 extra flags (2: -9).
  local header
  header=$(od -An -tu1 -j3 -N6 "$1" | tr -s ' ' | sed 's/^ //')
  [ "$header" = "0 0 0 0 0 2" ] || fail "$1 was not made with gzip -9n (header bytes 3-8: $header)"
}
for page in "${pages[@]}"; do gzip_9n "$page"; done
for file in README.md.gz changelog.gz copyright examples/room.pov; do
  [ -f "$doc/$file" ] || fail "$doc/$file is not installed"
done
gzip_9n "$doc/README.md.gz"
gzip_9n "$doc/changelog.gz"
zcat "$doc/README.md.gz" | cmp - README.md || fail "$doc/README.md.gz is not this README.md"
changelog_version=$(zcat "$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version)
[ "$changelog_version" = "$version" ] ||
  fail "the changelog's latest entry is $changelog_version, the package is $version"
head -n1 "$doc/copyright" | grep -q '^Format: .*copyright-format/1.0/' ||
  fail "$doc/copyright is not in the machine-readable format"
grep -q '^License: Expat$' "$doc/copyright" || fail "$doc/copyright names no Expat licence"
# The licence text in the copyright file (its stand-alone License paragraph,
# the last) is LICENSE's, from its grant on.
licence_words() { tr -s ' \n' '\n\n' | grep -v '^\.$' | grep -v '^$'; }
awk '/^License: Expat$/ { start = NR } { line[NR] = $0 } END { for (i = start + 1; i <= NR; i++) print line[i] }' \
  "$doc/copyright" | licence_words >"$work/copyright.words"
sed -n '/^Permission/,$p' LICENSE | licence_words >"$work/licence.words"
cmp -s "$work/copyright.words" "$work/licence.words" ||
  fail "the licence text in $doc/copyright differs from LICENSE"
diff -r examples "$doc/examples" >&2 || fail "$doc/examples differs from examples/"

echo "-- installed $bin against the build tree's skev on the example"
tree_bin=build/release/skev
if [ ! -x "$tree_bin" ]; then
  echo "-- no $tree_bin (the test workflow did not run here); using $build/skev"
  tree_bin=$build/skev
fi
run_example() { # binary, directory, examples: runs skev room.pov room.inc on a copy of them
  cp -r "$3" "$2"
  local status=0
  (cd "$2" && "$1" room.pov room.inc </dev/null >"$2.console" 2>&1) || status=$?
  [ "$status" -eq 0 ] || fail "$1 on the example ended with status $status: $(cat "$2.console")"
  [ ! -s "$2.console" ] || fail "$1 on the example wrote to the console: $(cat "$2.console")"
  [ -s "$2/skeved.inc" ] || fail "$1 on the example left no skeved.inc or an empty one"
}
run_example "$bin" "$work/installed" "$doc/examples"
run_example "$root/$tree_bin" "$work/tree" "$root/examples"
cmp "$work/installed/skeved.inc" "$work/tree/skeved.inc" ||
  fail "the installed skev's skeved.inc differs from the build tree's"
echo "   skeved.inc: $(wc -c <"$work/installed/skeved.inc") bytes, identical"

status=0
"$bin" </dev/null >"$work/usage" 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "installed skev with no arguments ended with $status, not 2"
grep -q 'Usage: SKEV infile.POV outfile.INC' "$work/usage" || fail "installed skev showed no usage screen"

# The companions: each answers --help, and the bundler bundles the installed example.
for program in "${programs[@]}"; do
  [ "$(basename "$program")" = skev ] && continue
  "$program" --help >/dev/null || fail "$program --help failed"
done
if [ -x /usr/bin/skev-bundle ]; then
  (cd "$work/installed" && /usr/bin/skev-bundle -o bundled.pov room.pov) ||
    fail "the installed skev-bundle failed on the example"
  grep -q '#declare Oak = ' "$work/installed/bundled.pov" || fail "the bundled example lacks Oak"
  ! grep -q '#include' "$work/installed/bundled.pov" || fail "the bundled example still includes a file"
fi

echo "-- manual pages: ${pages[*]}"
for page in "${pages[@]}"; do
  [ -s "$page" ] || fail "$page is missing or empty"
  MANWIDTH=80 man -l "$page" >"$work/page.txt" 2>"$work/page.err" || fail "man -l $page failed: $(cat "$work/page.err")"
  [ ! -s "$work/page.err" ] || fail "man -l $page warned: $(cat "$work/page.err")"
  name=$(basename "$page" .1.gz)
  grep -q "^NAME" "$work/page.txt" || fail "man -l $page shows no NAME section"
  grep -q "^ *$name " "$work/page.txt" || fail "man -l $page does not name $name"
  zcat "$page" | groff -man -ww -Tutf8 2>"$work/groff.err" >/dev/null || fail "groff failed on $page"
  [ ! -s "$work/groff.err" ] || fail "groff -ww warned on $page: $(cat "$work/groff.err")"
  grep -qF "\"skev $version\"" <(zcat "$page" | grep '^\.TH ') || fail "$page does not give the version $version in .TH"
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
