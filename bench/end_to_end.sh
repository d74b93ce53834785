#!/usr/bin/env bash
# The end-to-end benchmark: converts an archive set of realistic size (at least 1 GiB of
# BMP files, all five kinds of output) with quorvex, and compares it with a baseline that
# writes the same number of files of the same sizes, one write call each, decoding nothing.
#
#   bench/end_to_end.sh [BMP_BYTES]
#
# Environment:
#   BENCH_CPU     the core to pin both sides to (taskset -c); default: the one that
#                 bench/idle_core.sh finds idle the longest; "none" for no pinning
#   BENCH_RUNS    timed runs of each side after one warm-up run; default 5
#   BENCH_TMP     where the temporary folder goes; default: /tmp (must be on the same disk
#                 as the worktree)
#
# Needs: cmake, ninja, hyperfine, GNU time (/usr/bin/time), strace, /usr/bin/python3.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
bmp_bytes=${1:-1200000000}
runs=${BENCH_RUNS:-5}
cpu=${BENCH_CPU:-$(bench/idle_core.sh)}
pin=()
if [ "$cpu" != none ]; then
  pin=(taskset -c "$cpu")
  echo "=== both sides pinned to core $cpu"
fi

cmake --preset bench >/dev/null
cmake --build --preset bench -j4 --target quorvex quorvex_bench_archives quorvex_write_baseline
bin=$source_dir/build/bench
program=$bin/quorvex

# Room for the archives, the output of one side and some spare: three times the output.
tmp_root=${BENCH_TMP:-/tmp}
if [ "$(df --output=source "$tmp_root" | tail -1)" != "$(df --output=source "$source_dir" | tail -1)" ]; then
  echo "$tmp_root is not on the disk of $source_dir" >&2
  exit 1
fi
free_bytes=$(($(df --output=avail -k "$tmp_root" | tail -1) * 1024))
if [ "$free_bytes" -lt $((3 * bmp_bytes)) ]; then
  echo "only $free_bytes bytes free in $tmp_root; need $((3 * bmp_bytes))" >&2
  exit 1
fi
df -h "$tmp_root"
work=$(mktemp -d "$tmp_root/quorvex-e2e.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "=== generating the archive set in $work"
"$bin/bench/quorvex_bench_archives" "$work" "$bmp_bytes"
mapfile -t words <"$work/arguments"
files=$(wc -l <"$work/outputs")
cd "$work"

# The program's words, with the archives one folder up from the output folder.
quorvex_words=()
for word in "${words[@]}"; do
  case $word in /*) quorvex_words+=("$word") ;; *) quorvex_words+=("../$word") ;; esac
done
quorvex_command="cd out && ${pin[*]} $program ${quorvex_words[*]} >/dev/null"
baseline_command="cd out && ${pin[*]} $bin/bench/quorvex_write_baseline ../outputs"
fresh_output='rm -rf out && mkdir out && sync'

echo "=== checking that quorvex writes every listed file at its size"
eval "$fresh_output"
# The exit status is the number of command-line words, not a verdict: the files are.
(cd out && "$program" "${quorvex_words[@]}" >../console.txt) || true
(cd out && find . -type f -printf '%f %s\n' | sort) >written
sort outputs >expected
if ! cmp -s written expected; then
  echo "the files written differ from the list:" >&2
  diff expected written | head >&2
  exit 1
fi
echo "$files files, $(awk '{s += $2} END {print s}' outputs) bytes, as listed"

echo "=== timing: $runs runs of each side after a warm-up run"
hyperfine -i --warmup 1 --runs "$runs" --prepare "$fresh_output" --export-json times.json \
  -n quorvex "$quorvex_command" -n baseline "$baseline_command"
# The same with the files on the disk before the clock stops: what a user waits for when the
# output must be there for good.
echo "=== timing with a sync after each side"
hyperfine -i --warmup 1 --runs "$runs" --prepare "$fresh_output" --export-json synced.json \
  -n quorvex "$quorvex_command; sync" -n baseline "$baseline_command; sync"

echo "=== peak memory (maximum resident set size)"
peak() { # label, command...
  local label=$1
  shift
  eval "$fresh_output"
  (cd out && /usr/bin/time -v "$@" >/dev/null 2>../time.txt) || true
  echo "$label: $(awk -F': ' '/Maximum resident set size/ {print $2}' time.txt) KiB"
}
peak_all=$(peak "whole set" "$program" "${quorvex_words[@]}")
peak_one=$(peak "first archive alone" "$program" "../${words[0]}")
peak_base=$(peak "baseline" "$bin/bench/quorvex_write_baseline" ../outputs)
echo "$peak_all"
echo "$peak_one"
echo "$peak_base"
echo "largest BMP file: $(sort -k2 -n outputs | tail -1 | cut -d' ' -f2) bytes; $(cat largest_entry)"

echo "=== system calls converting the first archive"
eval "$fresh_output"
(cd out && strace -f -c -e trace=read,write,pread64,pwrite64,lseek,openat -o ../strace.txt \
  "$program" "../${words[0]}" >/dev/null) || true
cat strace.txt
# Each call with the file it went to: writes into the BMP files (under the temporary names
# they are written under before they are renamed into place), reads of the archive.
eval "$fresh_output"
(cd out && strace -y -e trace=read,write,rename -o ../calls.txt "$program" "../${words[0]}" \
  >/dev/null) || true
converted=$(find out -type f | wc -l)
bmp_writes=$(grep -c '^write([0-9]*<[^>]*\.quorvex-[^>]*\.tmp>' calls.txt || true)
bmp_files=$( (grep -o '^write([0-9]*<[^>]*\.quorvex-[^>]*\.tmp>' calls.txt || true) | sort -u | wc -l)
renames=$(grep -c '^rename(.*\.BMP") = 0$' calls.txt || true)
archive_reads=$(grep -c '^read([0-9]*<[^>]*\.ALD>' calls.txt || true)
header_reads=$(grep -c '^read([0-9]*<[^>]*\.ALD>, .*, 32) = 32$' calls.txt || true)
echo "$converted BMP files written with $bmp_writes write calls into $bmp_files files," \
  "$renames renamed into place"
echo "$archive_reads reads of the archive: $header_reads of 32-byte entry headers," \
  "$((archive_reads - header_reads)) others (the entries' data and the pointer table)"

/usr/bin/python3 - "$work/times.json" "$work/synced.json" <<'EOF'
import json, statistics, sys
for path, what in zip(sys.argv[1:], ["in the page cache", "with a sync"]):
    results = {r["command"]: r for r in json.load(open(path))["results"]}
    q = statistics.median(results["quorvex"]["times"])
    b = statistics.median(results["baseline"]["times"])
    qu, qs = results["quorvex"]["user"], results["quorvex"]["system"]  # means
    print(f"=== medians, {what}: quorvex {q:.3f} s (mean user {qu:.3f} s, system {qs:.3f} s),"
          f" baseline {b:.3f} s, ratio {q / b:.2f}")
EOF
