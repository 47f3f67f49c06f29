#!/usr/bin/env bash
# The Windows zip: cross-builds the programs (cmake --workflow --preset
# windows), packs them with cpack -G ZIP and checks what the zip holds: each
# program that has a manual page in man/ as NAME.exe with the page as
# NAME.txt, README.txt, LICENSE.txt and the examples, nothing else; every text
# file printable ASCII with CR LF line ends; the programs 64-bit console
# programs that need no DLL beyond Windows' own. Then, under Wine, the
# programs as unpacked from the zip run: skev.exe and skev-bundle.exe on the
# examples give what the native skev and skev-bundle give. Installs
# mingw-w64, Wine and unzip when missing; skips only when the registry has no
# such packages.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/packages.sh
source .ci/wine.sh
step=zip
skipped="the zip was neither built nor checked"

wine_install groff:groff-base unzip:unzip
wine_prefix

echo "-- cross-build: cmake --workflow --preset windows"
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
quietly cmake --workflow --preset windows
build=build/windows
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"

echo "-- cpack -G ZIP"
name=skev-$version-win64
rm -f "$build/$name.zip"
(cd "$build" && quietly cpack -G ZIP)
zip=$build/$name.zip
[ -f "$zip" ] || fail "cpack made no $zip"
quietly unzip -q "$zip" -d "$work/unpacked"
folder=$work/unpacked/$name
[ -d "$folder" ] || fail "the zip holds no folder $name"

# What it must hold, exactly.
expected=(README.txt LICENSE.txt)
programs=()
for page in man/*.1; do
  program=$(basename "$page" .1)
  programs+=("$program")
  expected+=("$program.exe" "$program.txt")
done
for example in examples/*; do expected+=("$example"); done
printf '%s\n' "${expected[@]}" | sort >"$work/expected.list"
(cd "$work/unpacked" && find . -mindepth 1 -type f | sed 's|^\./||') |
  sed "s|^$name/||" | sort >"$work/zip.list"
[ "$(find "$work/unpacked" -mindepth 1 -maxdepth 1 | wc -l)" -eq 1 ] ||
  fail "the zip holds more than the folder $name"
diff -u "$work/expected.list" "$work/zip.list" >&2 || fail "the zip's files are not the expected ones"

echo "-- text files: printable ASCII, CR LF line ends"
crlf_ascii() { # file: every line ends CR LF, and nothing else but printable ASCII and tabs
  [ -s "$1" ] || fail "$1 is empty"
  LC_ALL=C grep -q $'[^\t\r -~]' "$1" && fail "$1 holds bytes other than printable ASCII"
  LC_ALL=C grep -q $'\r.' "$1" && fail "$1 holds a CR that does not end a line"
  LC_ALL=C grep -qv $'\r$' "$1" && fail "$1 has a line that does not end in CR LF"
  [ "$(tail -c2 "$1" | od -An -tx1 | tr -d ' ')" = 0d0a ] || fail "$1 does not end in CR LF"
}
for file in README.txt LICENSE.txt "${programs[@]/%/.txt}" examples/*; do
  crlf_ascii "$folder/$file"
done
tr -d '\r' <"$folder/README.txt" | cmp -s - README.md || fail "README.txt is not README.md"
tr -d '\r' <"$folder/LICENSE.txt" | cmp -s - LICENSE || fail "LICENSE.txt is not LICENSE"
for program in "${programs[@]}"; do
  page=$folder/$program.txt
  grep -q $'^NAME\r$' "$page" || fail "$program.txt has no NAME section"
  grep -qE "^ +$program +- " "$page" || fail "$program.txt does not name $program"
  grep -q $'^SEE ALSO\r$' "$page" || fail "$program.txt has no SEE ALSO section"
done
for example in examples/*; do
  cmp -s "$example" "$folder/$example" || fail "$example differs in the zip"
done

echo "-- programs: 64-bit console programs needing only system DLLs"
for program in "${programs[@]}"; do
  exe=$folder/$program.exe
  headers=$(x86_64-w64-mingw32-objdump -p "$exe")
  grep -q 'file format pei-x86-64' <<<"$headers" || fail "$program.exe is not a 64-bit Windows program"
  grep -qE '^Subsystem[[:space:]]+0*3[[:space:]]' <<<"$headers" || fail "$program.exe is not a console program"
  while read -r dll; do
    case "${dll,,}" in
      kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | ntdll.dll) ;;
      *) fail "$program.exe needs $dll, which Windows does not have" ;;
    esac
  done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
done

echo "-- under Wine, from the unpacked zip"
timeout 300 wineboot -i >"$work/wineboot.log" 2>&1 || {
  cat "$work/wineboot.log" >&2
  fail "wineboot -i could not make a prefix in $WINEPREFIX: Wine cannot start here"
}
timeout 120 wineserver -w || fail "the wineserver did not settle after wineboot"
wine_keep_server
for program in "${programs[@]}"; do
  [ "$program" = skev ] && continue
  status=0
  timeout 60 wine "$folder/$program.exe" --help </dev/null >"$work/help" 2>&1 || status=$?
  [ "$status" -eq 0 ] || fail "wine $program.exe --help ended with status $status: $(head -5 "$work/help")"
  grep -qi "$program" "$work/help" || fail "wine $program.exe --help does not name $program"
done
native=build/release/skev
[ -x "$native" ] || {
  quietly cmake --preset release
  quietly cmake --build --preset release --target skev
}
cp -r examples "$work/native" && cp -r "$folder/examples" "$work/wine"
(cd "$work/native" && "$root/$native" room.pov room.inc </dev/null >/dev/null) || fail "native skev failed on the example"
status=0
(cd "$work/wine" && timeout 60 wine "$folder/skev.exe" room.pov room.inc </dev/null >"$work/console" 2>&1) || status=$?
[ "$status" -eq 0 ] || fail "wine skev.exe on the example ended with status $status: $(cat "$work/console")"
cmp "$work/native/skeved.inc" "$work/wine/skeved.inc" || fail "skev.exe's skeved.inc differs from the native skev's"
bundler=build/release/src/bundle/skev-bundle
if [ -f "$folder/skev-bundle.exe" ]; then
  [ -x "$bundler" ] || quietly cmake --build --preset release --target skev-bundle
  (cd "$work/native" && "$root/$bundler" -o bundled.pov room.pov </dev/null) || fail "native skev-bundle failed on the example"
  (cd "$work/wine" && timeout 60 wine "$folder/skev-bundle.exe" -o bundled.pov room.pov </dev/null >"$work/console" 2>&1) ||
    fail "wine skev-bundle.exe on the example failed: $(cat "$work/console")"
  cmp "$work/native/bundled.pov" "$work/wine/bundled.pov" || fail "skev-bundle.exe's bundle differs from the native skev-bundle's"
fi
echo "zip: $(basename "$zip"): ${#programs[@]} programs, $(wc -l <"$work/zip.list") files, checked"
