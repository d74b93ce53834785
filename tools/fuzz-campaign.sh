#!/usr/bin/env bash
# Runs one fuzz harness of the `fuzz` build for a while, in the background-friendly form
# the campaigns use: libFuzzer's fork mode with the given number of workers, a working
# corpus outside the repository seeded from fuzz/corpus/<harness>, and artifacts (crashes,
# timeouts, out-of-memory inputs) kept in the log directory.
#
#   tools/fuzz-campaign.sh HARNESS SECONDS [WORKERS] [LOGDIR]
#
# Build first: cmake --preset fuzz && cmake --build --preset fuzz -j4
set -euo pipefail
cd "$(dirname "$0")/.."

harness=$1
seconds=$2
workers=${3:-1}
logs=${4:-/tmp/fuzz-logs}/$harness
binary=build/fuzz/fuzz/fuzz_$harness
work=$logs/corpus

case $harness in
  names) max_len=512 ;;
  runs8 | pms16 | vsp_planes | pixel_kernels) max_len=8192 ;;
  *) max_len=16384 ;;
esac

mkdir -p "$work" "$logs/artifacts"
[ -x "$binary" ] || { echo "no $binary: build the fuzz preset first" >&2; exit 1; }
seeds=fuzz/corpus/$harness
[ -d "$seeds" ] && cp -n "$seeds"/* "$work"/ 2>/dev/null || true

exec "$binary" -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
  -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
  -rss_limit_mb=2560 -malloc_limit_mb=600 -print_final_stats=1 \
  -artifact_prefix="$(realpath "$logs/artifacts")/" "$(realpath "$work")"
