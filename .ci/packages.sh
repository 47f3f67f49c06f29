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
