#!/usr/bin/env bash
# The end-to-end benchmark. Converts an archive set of realistic size (at least 1 GiB of BMP
# files, all five kinds of output) and a folder of loose pictures with quorvex, with one
# worker and with all of them, and sets beside them, on the same disk:
#   cp -r       a copy of a folder holding exactly what quorvex wrote, into a fresh folder;
#   xargs cp    the same files copied by as many cp processes at once as there are cores
#               (what the machine's page cache and disk take when every core writes);
#   baseline    a program that writes the same number of files of the same sizes, one write
#               call each, and decodes nothing.
# The inputs are in the page cache (a warm-up round runs first). Every timed run goes into a
# fresh folder after a sync, and the sides take turns, so that a busy spell of a shared
# machine falls on all of them alike. Reported: medians, with GNU time's user and system
# time, maximum resident set size and minor page faults of each side.
#
#   bench/end_to_end.sh [BMP_BYTES]
#
# Environment:
#   BENCH_RUNS    timed rounds after one warm-up round; default 5
#   BENCH_CORES   run every side under taskset -c on this many cores, those that
#                 bench/idle_core.sh finds idle the longest (BENCH_CORES=2 stands for a
#                 2-core machine); default: no pinning, every core
#   BENCH_CPU     pin every side to this one core (taskset -c) instead; "idle" for the one
#                 idle the longest
#   BENCH_LOOSE_BYTES  BMP bytes of the loose set (254000000 gives 601 pictures); 0 skips it
#   BENCH_OLD     another quorvex program (an older build) to time beside this one; its
#                 output is compared with this one's, a difference is reported
#   BENCH_PICTURES  "game" for the game-like pictures compressed greedily (both sets);
#                 default: the drawn pictures of the test-side encoders
#   BENCH_TMP     where the temporary folder goes; default: /tmp (must be on the same disk
#                 as the worktree)
#
# Fails if quorvex does not write every expected file at its size, or if its output with
# one worker and with all of them differ in any byte.
#
# Needs: cmake, ninja, GNU time (/usr/bin/time), taskset, strace, /usr/bin/python3.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
bmp_bytes=${1:-1200000000}
loose_bytes=${BENCH_LOOSE_BYTES:-254000000}
runs=${BENCH_RUNS:-5}
old_program=${BENCH_OLD:-}
picture_flags=()
case ${BENCH_PICTURES:-} in
  "") ;;
  game) picture_flags=(--game) ;;
  *) echo "BENCH_PICTURES: game or nothing" >&2; exit 1 ;;
esac

pin=()
if [ -n "${BENCH_CPU:-}" ]; then
  cpus=$BENCH_CPU
  [ "$cpus" = idle ] && cpus=$(bench/idle_core.sh)
  pin=(taskset -c "$cpus")
elif [ -n "${BENCH_CORES:-}" ]; then
  cpus=$(bench/idle_core.sh "$BENCH_CORES")
  pin=(taskset -c "$cpus")
fi
# What the sides may use: nproc counts the cores that the affinity mask allows.
cores=$("${pin[@]}" nproc)
echo "=== machine: $(nproc --all) cores, $(nproc) allowed to this shell" \
  "($(taskset -cp $$ | sed 's/.*: //')); every side runs on $cores:" \
  "${pin[*]:-no pinning}"
grep -m1 'model name' /proc/cpuinfo || true
[ -n "$old_program" ] && [ ! -x "$old_program" ] && { echo "$old_program: no program" >&2; exit 1; }

cmake --preset bench >/dev/null
cmake --build --preset bench -j4 --target quorvex quorvex_bench_archives quorvex_write_baseline
bin=$source_dir/build/bench
program=$bin/quorvex
baseline=$bin/bench/quorvex_write_baseline

# Room for the inputs, the reference output, the output of one side and some spare.
tmp_root=${BENCH_TMP:-/tmp}
if [ "$(df --output=source "$tmp_root" | tail -1)" != "$(df --output=source "$source_dir" | tail -1)" ]; then
  echo "$tmp_root is not on the disk of $source_dir" >&2
  exit 1
fi
need=$((4 * bmp_bytes + 4 * loose_bytes))
free_bytes=$(($(df --output=avail -k "$tmp_root" | tail -1) * 1024))
if [ "$free_bytes" -lt "$need" ]; then
  echo "only $free_bytes bytes free in $tmp_root; need $need" >&2
  exit 1
fi
echo "=== disk: $(findmnt -no SOURCE,FSTYPE -T "$tmp_root"), $(df -h --output=size,avail "$tmp_root" | tail -1 | xargs) size/free"
work=$(mktemp -d "$tmp_root/quorvex-e2e.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Converts with the program and the worker count given into a fresh folder DIR of the set.
convert_into() { # dir, jobs ("" for the default), program
  rm -rf "$1" && mkdir "$1"
  # The exit status is the number of command-line words, not a verdict: the files are.
  (cd "$1" && QUORVEX_JOBS=$2 "${pin[@]}" "$3" "${quorvex_words[@]}" >"../$1.console") || true
}
digests() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$1.sha256"; }

# One set: generate, check, then time every side in turns. Arguments: name, BMP bytes, and
# the generator's flags.
bench_set() {
  local name=$1 bytes=$2
  shift 2
  local set=$work/$name
  mkdir "$set"
  echo
  echo "=== $name: generating in $set"
  "$bin/bench/quorvex_bench_archives" "$@" "$set" "$bytes" | tee "$set/generated"
  cd "$set"
  local words files
  mapfile -t words <arguments
  files=$(wc -l <outputs)
  # The program's words, with the inputs one folder up from the output folder.
  quorvex_words=()
  for word in "${words[@]}"; do
    case $word in /*) quorvex_words+=("$word") ;; *) quorvex_words+=("../$word") ;; esac
  done

  echo "=== $name: checking that quorvex writes every listed file at its size, with 1 and" \
    "with all workers, and the same bytes"
  sort outputs >expected
  convert_into ref 1 "$program"
  convert_into all "" "$program"
  for dir in ref all; do
    (cd "$dir" && find . -type f -printf '%f %s\n' | sort) >"$dir.written"
    if ! cmp -s "$dir.written" expected; then
      echo "the files written by quorvex ($dir) differ from the list:" >&2
      diff expected "$dir.written" | head >&2
      exit 1
    fi
  done
  digests ref
  digests all
  if ! cmp -s ref.sha256 all.sha256; then
    echo "quorvex with 1 worker and with all workers wrote different bytes:" >&2
    diff ref.sha256 all.sha256 | head >&2
    exit 1
  fi
  echo "$files files, $(awk '{s += $2} END {print s}' outputs) bytes, as listed; 1 and" \
    "all workers alike"
  if [ -n "$old_program" ]; then
    convert_into old "" "$old_program"
    digests old
    if cmp -s ref.sha256 old.sha256; then
      echo "the other program ($old_program) wrote the same bytes"
    else
      echo "NOTE: the other program ($old_program) wrote other bytes:" \
        "$(diff ref.sha256 old.sha256 | grep -c '^>') files differ"
    fi
    rm -rf old
  fi
  rm -rf all
  # ref stays: the folder that cp -r and the parallel copy copy from.

  # The sides: a label and a command run from the set's folder, writing into out/ (absent).
  local batch=$(((files + cores - 1) / cores)) # one cp a core
  local labels=() commands=()
  add() { labels+=("$1"); commands+=("$2"); }
  local run_quorvex="cd out && exec ${pin[*]} /usr/bin/time -f '%e %U %S %M %R' -o ../time.txt"
  add "quorvex, 1 worker" "mkdir out && (export QUORVEX_JOBS=1; $run_quorvex $program ${quorvex_words[*]@Q} >/dev/null) || true"
  add "quorvex, all workers" "mkdir out && (unset QUORVEX_JOBS; $run_quorvex $program ${quorvex_words[*]@Q} >/dev/null) || true"
  if [ "$cores" -gt 1 ] && [ "$cores" -lt "$(nproc --all)" ] && [ "$cores" -le 16 ]; then
    add "quorvex, $cores workers" "mkdir out && (export QUORVEX_JOBS=$cores; $run_quorvex $program ${quorvex_words[*]@Q} >/dev/null) || true"
  fi
  if [ -n "$old_program" ]; then
    add "old program" "mkdir out && ($run_quorvex $old_program ${quorvex_words[*]@Q} >/dev/null) || true"
  fi
  add "cp -r" "${pin[*]} /usr/bin/time -f '%e %U %S %M %R' -o time.txt cp -r ref out"
  add "xargs -P $cores cp" "mkdir out && (cd ref && printf '%s\0' * | ${pin[*]} /usr/bin/time -f '%e %U %S %M %R' -o ../time.txt xargs -0 -P $cores -n $batch cp -t ../out)"
  add "baseline writer" "mkdir out && (cd out && exec ${pin[*]} /usr/bin/time -f '%e %U %S %M %R' -o ../time.txt $baseline ../outputs)"

  echo "=== $name: one warm-up round and $runs timed rounds of ${#labels[@]} sides, in turns"
  : >results.txt
  local round side i n=${#labels[@]} start end
  for ((round = 0; round <= runs; round++)); do
    for ((i = 0; i < n; i++)); do
      side=$(((round + i) % n)) # each round starts with another side
      rm -rf out time.txt && sync
      start=$EPOCHREALTIME
      eval "${commands[side]}"
      end=$EPOCHREALTIME
      if [ "$round" -gt 0 ]; then
        printf '%s\t%s\t%s\t%s\n' "${labels[side]}" "$round" \
          "$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.6f", b - a}')" \
          "$(tail -1 time.txt)" >>results.txt
      fi
    done
  done
  rm -rf out

  /usr/bin/python3 - "$name" "$cores" results.txt <<'EOF'
import statistics, sys
name, cores, path = sys.argv[1], sys.argv[2], sys.argv[3]
sides = {}
for line in open(path):
    label, _, wall, timed = line.rstrip("\n").split("\t")
    _, user, system, rss, minor = timed.split()
    sides.setdefault(label, []).append((float(wall), float(user), float(system), int(rss), int(minor)))
med = lambda values: statistics.median(values)
print(f"=== {name}, cores allowed: {cores}; medians of {len(next(iter(sides.values())))} runs")
print(f"{'side':24} {'wall s':>8} {'(min - max)':>15} {'user s':>7} {'sys s':>7}"
      f" {'peak RSS MiB':>13} {'minor faults':>13}")
wall = {}
for label, rows in sides.items():
    w = [r[0] for r in rows]
    wall[label] = med(w)
    rss = "%.1f (max %.1f)" % (med([r[3] for r in rows]) / 1024, max(r[3] for r in rows) / 1024)
    print(f"{label:24} {med(w):8.3f} {'(%.3f - %.3f)' % (min(w), max(w)):>15}"
          f" {med([r[1] for r in rows]):7.2f} {med([r[2] for r in rows]):7.2f}"
          f" {rss:>18} {int(med([r[4] for r in rows])):8d}")
copy = wall["cp -r"]
parallel = next(v for k, v in wall.items() if k.startswith("xargs"))
for label in wall:
    if label.startswith(("quorvex", "old")):
        print(f"ratio {label:24} / cp -r {wall[label] / copy:5.2f}   / xargs cp"
              f" {wall[label] / parallel:5.2f}   / baseline {wall[label] / wall['baseline writer']:5.2f}")
print(f"ratio 1 worker / all workers {wall['quorvex, 1 worker'] / wall['quorvex, all workers']:5.2f}")
if "old program" in wall:
    print(f"ratio 1 worker / old program {wall['quorvex, 1 worker'] / wall['old program']:5.2f}")
EOF
  cd "$work"
}

bench_set archives "$bmp_bytes" "${picture_flags[@]}"
if [ "$loose_bytes" != 0 ]; then
  bench_set loose "$loose_bytes" "${picture_flags[@]}" --loose
fi

# The system calls of converting the first archive with all workers: each BMP file is
# written with a few write calls (a gathering write of the head and the rows as the decoder
# left them, or one a chunk of widened rows) into an unnamed file that is then linked under
# its name (on a local disk of Linux), or else under a temporary name renamed into place.
cd "$work/archives"
first=$(head -1 arguments)
echo
echo "=== system calls converting $first with all workers"
rm -rf out && mkdir out
# One file of calls a thread (-ff), so that no call is split by another thread's.
(cd out && "${pin[@]}" strace -ff -y -e trace=read,pread64,write,writev,rename,renameat,renameat2,linkat -o ../calls \
  "$program" "../$first" >/dev/null) || true
cat calls.[0-9]* >calls.txt
converted=$(find out -type f | wc -l)
written_file='^writev?\([0-9]+<([^>]*\.(BMP|tmp)|[^>]*/#[0-9]+)>'
file_writes=$(grep -cE "$written_file" calls.txt || true)
files_written=$( (grep -oE "$written_file" calls.txt || true) |
  sed 's/^writev*(//' | sort -u | wc -l)
renames=$(grep -cE '^rename' calls.txt || true)
links=$(grep -cE '^linkat' calls.txt || true)
archive_reads=$(grep -cE '^p?read(64)?\([0-9]+<[^>]*\.ALD>' calls.txt || true)
# An entry's header is read alone (32 bytes) or with the first 1024 bytes of its data.
header_reads=$(grep -cE '^(read\([0-9]+<[^>]*\.ALD>, .*, 32|pread64\([0-9]+<[^>]*\.ALD>, .*, (32|1056), [0-9]+)\) = [0-9]+$' calls.txt || true)
echo "$converted BMP files written with $file_writes write calls into $files_written files," \
  "$links links of unnamed files, $renames renames"
echo "$archive_reads reads of the archive: $header_reads of entry headers," \
  "$((archive_reads - header_reads)) others (the entries' data and the pointer table)"
echo "largest BMP file: $(sort -k2 -n outputs | tail -1 | cut -d' ' -f2) bytes; $(cat largest_entry)"
