#!/usr/bin/env bash
# The quick start's first command, as README.md gives it, run on a copy of the tree in a
# mount namespace where the headers and CMake files of Google Test and Google Benchmark are
# hidden behind an empty folder: with a compiler, CMake and Ninja alone it must build the
# program and convert the sample archive. Skipped, and said so, where unshare -m is refused.
#
# Usage: tools/check-setup.sh    Ends with "check-setup: PASS", "check-setup: SKIPPED" or
#                                "check-setup: FAIL" (status 1).
set -u

repo=$(cd "$(dirname "$0")/.." && pwd)
fail() {
  echo "check-setup: FAIL: $*"
  exit 1
}

# The first indented line of the Quick start section.
command=$(awk '/^## Quick start/ { section = 1; next }
  section && /^## / { exit }
  section && /^    [^ ]/ { sub(/^    /, ""); print; exit }' "$repo/README.md")
[ -n "$command" ] || fail "README.md has no command under '## Quick start'"
echo "   the quick start's first command: $command"

unshareRun=(unshare -m --propagation private)
if ! "${unshareRun[@]}" true 2>/dev/null; then
  unshareRun=(unshare -r -m --propagation private)
  if ! "${unshareRun[@]}" true 2>/dev/null; then
    echo "check-setup: SKIPPED: this system refuses a mount namespace (unshare -m), so"
    echo "  Google Test cannot be hidden from the build here"
    exit 0
  fi
fi

# What hides the libraries: the top folders of their headers, their CMake package files
# and their sources, as the installed Debian packages list them.
hidden=$(dpkg -L libgtest-dev libgmock-dev googletest libbenchmark-dev 2>/dev/null |
  grep -E '^/usr/include/[^/]+$|^/usr/lib/[^/]+/cmake/[^/]+$|^/usr/src/[^/]+$' | LC_ALL=C sort -u |
  while read -r path; do [ -d "$path" ] && [ ! -L "$path" ] && echo "$path"; done)
[ -n "$hidden" ] || echo "   Google Test and Google Benchmark are not installed: nothing to hide"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quorvex-setup.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/empty" "$tmp/tree"
# The tree as it stands: tracked and new files, nothing git ignores (no build/).
(cd "$repo" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
  tar --null -T - -cf -) | tar -xf - -C "$tmp/tree" || fail "copying the tree"

export QUORVEX_HIDDEN="$hidden" QUORVEX_EMPTY="$tmp/empty" QUORVEX_COMMAND="$command"
started=$(date +%s%N)
(cd "$tmp/tree" && "${unshareRun[@]}" bash -c '
  for path in $QUORVEX_HIDDEN; do
    mount --bind "$QUORVEX_EMPTY" "$path" || exit 90
  done
  [ ! -e /usr/include/gtest/gtest.h ] && [ ! -e /usr/include/benchmark/benchmark.h ] || exit 91
  bash -c "$QUORVEX_COMMAND"') >"$tmp/run.log" 2>&1
status=$?
tenths=$((($(date +%s%N) - started) / 100000000))
sed 's/^/   | /' "$tmp/run.log" | tail -25
case $status in
90) fail "a bind mount over the libraries' folders was refused" ;;
91) fail "Google Test's or Google Benchmark's header is still visible in the namespace" ;;
# The command ends with the program's status: 0, or the number of its words (2 here),
# which is how the program has always ended a run; a failed build ends it with another.
0 | 2) ;;
*) fail "the command ended with status $status" ;;
esac
echo "   hidden:" $hidden
echo "   the command took $((tenths / 10)).$((tenths % 10)) s on $(nproc) cores"

grep -q "Google Test not found: building the program without its tests" "$tmp/run.log" ||
  fail "the configure did not say that it builds the program without its tests"
[ ! -e "$tmp/tree/build/release/tests" ] || fail "the tests were configured without Google Test"
for name in CG01 CG02 CG03 CG04; do
  [ "$(head -c 2 "$tmp/tree/out/$name.BMP" 2>/dev/null)" = BM ] || fail "out/$name.BMP is no BMP file"
done
grep -aq '^ *4 files' "$tmp/run.log" || fail "the run did not end with its count of 4 files"
echo "check-setup: PASS"
