# Sourced by .ci/run and the steps: installing packages while the parts of a
# CI run go side by side. apt-get and dpkg take the system's lock and fail at
# once when another holds it, so every install here holds one lock of ours
# first (the parts take turns) and waits for any other user of dpkg.
skev_ci_lock=${SKEV_CI_LOCK:-/tmp/skev-ci-packages.lock}

apt_get() {
  flock "$skev_ci_lock" apt-get -o DPkg::Lock::Timeout=600 "$@"
}

dpkg_locked() {
  flock "$skev_ci_lock" dpkg "$@"
}

# Installs what is missing: each argument is "probe:package", where the probe
# is a command, or an absolute path that must exist.
install_missing() {
  local need=() item probe
  for item in "$@"; do
    probe=${item%%:*}
    if [[ $probe == /* ]]; then
      [ -e "$probe" ] && continue
    else
      command -v "$probe" >/dev/null 2>&1 && continue
    fi
    need+=("${item#*:}")
  done
  [ ${#need[@]} -eq 0 ] && return 0
  apt_get update -qq && apt_get install -y -qq "${need[@]}" >/dev/null
}
