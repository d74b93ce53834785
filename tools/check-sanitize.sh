#!/usr/bin/env bash
# Builds the program, its tests and the fuzz harnesses under AddressSanitizer and UBSan
# (the `asan` preset) and runs every test there: the unit and end-to-end tests and the
# replay of every fuzz corpus file through every harness.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${QUORVEX_BUILD_JOBS:-$(nproc 2>/dev/null || echo 2)}
[ "$jobs" -gt 4 ] && jobs=4

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"
