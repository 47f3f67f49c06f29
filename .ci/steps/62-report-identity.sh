#!/usr/bin/env bash
# skev-report prints exactly what it printed when tools/report_identity.digests
# was recorded, on the sample scenes, examples/ and the benchmark's
# workloads, in every output form: speed and memory work must not change a
# byte of it.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/packages.sh
source .ci/release_build.sh

export DEBIAN_FRONTEND=noninteractive
install_missing /usr/share/povray-3.7/scenes:povray-examples \
  /usr/share/povray-3.7/include:povray-includes python3:python3

# The release build that .ci/run has made, and the benchmark program alone
# (it lays out the workloads) in a tree of its own.
release_build
cmake -S . -B build/identity -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKEV_BUILD_TESTS=OFF \
  -DSKEV_BUILD_BENCH=ON >/dev/null
cmake --build build/identity --target skev_bench >/dev/null

python3 tools/report_identity.py --report "$build/src/report/skev-report" \
  --bench build/identity/bench/skev_bench
