# Sourced by the steps that cross-build for Windows and run the programs
# under Wine. The step sets `step` (its name in messages) and `skipped` (what
# a skip leaves undone) first.
#   wine_install [probe:package]...: mingw-w64, Wine and the given extras,
#     installed without Recommends when missing; the step ends with SKIPPED
#     (status 0) when the registry offers none of a needed package.
#   wine_prefix: a scratch directory $work with a headless Wine prefix in it,
#     removed with Wine's server at exit; `quietly` shows a command's output
#     only when it fails.
root=$(pwd)
cxx=x86_64-w64-mingw32-g++-posix

fail() {
  echo "$step: $*" >&2
  exit 1
}

wine_install() {
  local need=() item probe package candidate missing=()
  for item in "$cxx:g++-mingw-w64-x86-64-posix" /usr/lib/wine/wine64:wine64 wine:wine "$@"; do
    probe=${item%%:*}
    if [[ $probe == /* ]]; then
      [ -x "$probe" ] && continue
    else
      command -v "$probe" >/dev/null 2>&1 && continue
    fi
    need+=("${item#*:}")
  done
  if [ ${#need[@]} -gt 0 ]; then
    echo "-- installing ${need[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt_get update -qq || fail "apt-get update failed"
    for package in "${need[@]}"; do
      candidate=$(apt-cache policy "$package" 2>/dev/null | sed -n 's/^ *Candidate: *//p')
      if [ -z "$candidate" ] || [ "$candidate" = "(none)" ]; then missing+=("$package"); fi
    done
    if [ ${#missing[@]} -gt 0 ]; then
      echo "$step: SKIPPED: the package registry offers no ${missing[*]}; $skipped"
      exit 0
    fi
    # Recommends would bring fonts, sound and graphics libraries that a headless run never uses.
    apt_get install -y -qq --no-install-recommends "${need[@]}" >/dev/null ||
      fail "apt-get install ${need[*]} failed"
  fi
  command -v "$cxx" >/dev/null 2>&1 || fail "no $cxx after installing mingw-w64"
  command -v wine >/dev/null 2>&1 || fail "no wine after installing it"
}

wine_cleanup() {
  if [ -d "$WINEPREFIX" ]; then timeout 30 wineserver -k >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}

wine_prefix() {
  work=$(mktemp -d)
  export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all
  # Headless: no X server, and no offer to install Mono or Gecko.
  unset DISPLAY WAYLAND_DISPLAY
  export WINEDLLOVERRIDES="mscoree,mshtml="
  trap wine_cleanup EXIT
}

# A server that exits when its last client ends can drop the next client
# that connects in that moment ("recvmsg: Connection reset by peer"): one
# server is kept for the whole step, and wine_cleanup ends it.
wine_keep_server() {
  wineserver -p || fail "the wineserver could not be started"
}

quietly() {
  "$@" >"$work/log" 2>&1 || {
    cat "$work/log" >&2
    fail "failed: $*"
  }
}
