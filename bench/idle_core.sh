#!/usr/bin/env bash
# Prints the number of the core that was idle the longest over the next two seconds, for
# pinning a benchmark with taskset -c on a shared machine; with COUNT, the COUNT cores idle
# the longest, as a list for taskset -c (0,3,7). With -v it also prints, on standard error,
# each core's idle share.
#
#   bench/idle_core.sh [-v] [COUNT]
set -euo pipefail
verbose=
if [ "${1:-}" = -v ]; then
  verbose=-v
  shift
fi
count=${1:-1}
before=$(grep '^cpu[0-9]' /proc/stat)
sleep 2
after=$(grep '^cpu[0-9]' /proc/stat)
# Fields after the name: user nice system idle iowait irq softirq steal ...
paste <(echo "$before") <(echo "$after") | awk -v verbose="$verbose" '{
  half = NF / 2
  total = 0; idle = 0
  for (i = 2; i <= half; i++) total += $(half + i) - $i
  idle = ($(half + 5) - $5) + ($(half + 6) - $6)
  share = total > 0 ? idle / total : 0
  if (verbose == "-v") printf "%s %.0f%% idle\n", $1, 100 * share > "/dev/stderr"
  printf "%.6f %s\n", share, substr($1, 4)
}' | sort -k1,1gr -k2,2n | head -n "$count" | cut -d' ' -f2 | sort -n | paste -sd,
