#!/usr/bin/env bash
# Builds the program and its tests under ThreadSanitizer (the `tsan` preset) and runs them
# with sixteen workers, so that every end-to-end run goes through the pipeline's threads:
# a race in a child program makes it end with the sanitizer's status, which its test sees.
# The fault-injection and kill tests run in the other builds: they count operations on one
# worker, or time their signals, and find no race here.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${QUORVEX_BUILD_JOBS:-$(nproc 2>/dev/null || echo 2)}
[ "$jobs" -gt 4 ] && jobs=4

cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target quorvex quorvex_tests
ctest --preset tsan -j "$jobs" -E '^(SampleArchive|RealReader|OutputSafety)\.|FaultInjection'
