# Sourced by the steps that use the release build: brings it up to date and
# sets $build to its directory (SKEV_BUILD_DIR names another). The steps run
# side by side and share the directory, so they take turns: two builds at
# once in one tree can leave either with stale programs.
release_build() {
  if [ -n "${SKEV_BUILD_DIR:-}" ]; then
    build=$SKEV_BUILD_DIR
    flock "$build.lock" sh -c 'cmake -S . -B "$0" -DCMAKE_BUILD_TYPE=Release >/dev/null &&
      cmake --build "$0" -j "$(nproc)" "$@" >/dev/null' "$build" "$@"
  else
    build=build/release
    mkdir -p "$build"
    flock "$build/.ci-build.lock" sh -c 'cmake --preset release >/dev/null &&
      cmake --build --preset release -j "$(nproc)" "$@" >/dev/null' sh "$@"
  fi
}
