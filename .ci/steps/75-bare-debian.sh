#!/usr/bin/env bash
# The README's Quick start on a bare Debian 12: a fresh minimal system made
# with debootstrap, the README's install line run in it as written, then a
# clean clone of this commit and the Quick start's two commands. Opt-in, as it
# downloads a base system and a compiler (several minutes): runs only with
# SKEV_BARE_CHECK=1, as root, with the Debian mirror reachable. The mirror is
# debootstrap's default unless SKEV_BARE_MIRROR names another.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/packages.sh
root=$(pwd)
started=$SECONDS

fail() {
  echo "bare-debian: $*" >&2
  exit 1
}

if [ "${SKEV_BARE_CHECK:-0}" != 1 ]; then
  echo "bare-debian: skipped: set SKEV_BARE_CHECK=1 to try the Quick start on a fresh Debian 12"
  exit 0
fi
[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot and mounts)"

export DEBIAN_FRONTEND=noninteractive
need=()
command -v debootstrap >/dev/null 2>&1 || need+=(debootstrap)
command -v git >/dev/null 2>&1 || need+=(git)
if [ ${#need[@]} -gt 0 ]; then
  apt_get update -qq && apt_get install -y -qq "${need[@]}" >/dev/null
fi

# The README's line, as a user would copy it: the comment after it dropped,
# and sudo too, as the check runs as root and a bare system has no sudo.
install_line=$(grep -m1 -E '^(sudo )?apt-get update && (sudo )?apt-get install ' README.md |
  sed -e 's/ *#.*$//' -e 's/sudo //g') || true
[ -n "$install_line" ] || fail "README.md has no 'apt-get update && apt-get install ...' line"
mapfile -t commands < <(sed -n '/^## Quick start/,/^## /p' README.md |
  grep -oE '^cmake --workflow --preset [a-z]+')
[ ${#commands[@]} -eq 2 ] || fail "the Quick start shows ${#commands[@]} cmake --workflow commands, not 2"

work=$(mktemp -d /var/tmp/skev-bare.XXXXXX)
system=$work/bookworm
mounted=()
cleanup() {
  local point
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    point=${mounted[i]}
    umount "$point" 2>/dev/null || umount -l "$point" 2>/dev/null || echo "bare-debian: could not unmount $point" >&2
  done
  # Only once nothing is mounted inside, so that rm never reaches the host's /dev or /proc.
  if ! grep -qF " $work/" /proc/mounts; then rm -rf "$work"; fi
}
trap cleanup EXIT

log=$work/log
quietly() { # command...: its output is shown only when it fails
  "$@" >"$log" 2>&1 || {
    tail -n 60 "$log" >&2
    fail "failed: $*"
  }
}

echo "-- debootstrap --variant=minbase bookworm"
mirror=()
[ -z "${SKEV_BARE_MIRROR:-}" ] || mirror=("$SKEV_BARE_MIRROR")
quietly debootstrap --variant=minbase bookworm "$system" "${mirror[@]}"

for point in proc dev dev/pts; do
  case $point in
    proc) mount -t proc proc "$system/proc" ;;
    dev) mount --bind /dev "$system/dev" ;;
    dev/pts) mount --bind /dev/pts "$system/dev/pts" ;;
  esac
  mounted+=("$system/$point")
done
cp /etc/resolv.conf "$system/etc/resolv.conf"

# What a user's shell on the new system has: none of this machine's settings.
in_system() { # command: runs it in the new system as root, in a login-like environment
  chroot "$system" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive /bin/sh -c "$1" </dev/null
}

for tool in g++ cmake git; do
  ! in_system "command -v $tool" >/dev/null 2>&1 || fail "the new system has $tool before the install line"
done

echo "-- $install_line"
quietly in_system "$install_line"

# A clone of this commit, made inside with the git the install line brought.
quietly git clone -q --bare --no-hardlinks "$root" "$system/tmp/skev.git"
(cd "$system/tmp/skev.git" && git update-ref HEAD "$(git -C "$root" rev-parse HEAD)")
quietly in_system "git clone -q /tmp/skev.git /root/skev"

for command in "${commands[@]}"; do
  echo "-- $command"
  quietly in_system "cd /root/skev && CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4} $command"
done
summary=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n1)
[ -n "$summary" ] || fail "the test workflow reported no passed tests"
echo "   $summary"
echo "bare-debian: the Quick start works on a fresh Debian 12 ($((SECONDS - started)) s)"
