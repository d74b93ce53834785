#!/usr/bin/env bash
# Builds the release preset, makes the Debian package and checks it without installing it:
# its control fields, its files, the unpacked program's listing of samples/SAMPLE.ALD, the
# manual page and lintian's verdict. Also checks what `cmake --install` lays out and what
# the Windows zip holds.
#
# Usage: tools/check-package.sh        (from anywhere; QUORVEX_BUILD_JOBS sets the build jobs, 4)
# Ends with "check-package: PASS" and status 0, or "check-package: FAIL" and status 1.
set -u

repo=$(cd "$(dirname "$0")/.." && pwd)
build="$repo/build/release"
sample="$repo/samples/SAMPLE.ALD"
jobs=${QUORVEX_BUILD_JOBS:-4}
python=/usr/bin/python3

failures=0
pass() { printf '  ok    %s\n' "$1"; }
fail() {
  printf '  FAIL  %s\n' "$1"
  failures=$((failures + 1))
}
finish() {
  if [ "$failures" -eq 0 ]; then
    echo "check-package: PASS"
    exit 0
  fi
  echo "check-package: FAIL ($failures failed)"
  exit 1
}

# The tools the check runs, each with the Debian package that has it.
missing=""
for tool in cmake:cmake ninja:ninja-build cpack:cmake dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev \
  lintian:lintian mandoc:mandoc groff:groff-base man:man-db gzip:gzip readelf:binutils; do
  command -v "${tool%%:*}" >/dev/null 2>&1 || missing="$missing ${tool#*:}"
done
[ -x "$python" ] || missing="$missing python3"
if [ -n "$missing" ]; then
  echo "check-package: missing tools; install them with: apt-get install$missing"
  fail "tools present"
  finish
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quorvex-package.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

echo "== build (release preset)"
if ! (cd "$repo" && cmake --preset release >"$tmp/configure.log" 2>&1 &&
  cmake --build --preset release -j"$jobs" >"$tmp/build.log" 2>&1); then
  cat "$tmp/configure.log" "$tmp/build.log" 2>/dev/null | tail -40
  fail "release build"
  finish
fi
pass "release build"

# The version has one home: the project() call of the top CMakeLists.txt.
version=$(sed -n 's/^project(quorvex VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
arch=$(dpkg --print-architecture)
echo "   version $version, architecture $arch"

echo "== cmake --install"
if cmake --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log" 2>&1; then
  installed=$(cd "$tmp/prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
  case "$installed" in
  "bin/quorvex share/man/man1/quorvex.1 " | "bin/quorvex share/man/man1/quorvex.1.gz ")
    pass "installs exactly: $installed"
    ;;
  *) fail "installs exactly bin/quorvex and the manual page; got: $installed" ;;
  esac
else
  cat "$tmp/install.log"
  fail "cmake --install"
fi

echo "== cpack -G DEB"
if ! (cd "$build" && cpack -G DEB -B "$tmp/cpack" >"$tmp/cpack.log" 2>&1); then
  cat "$tmp/cpack.log"
  fail "cpack -G DEB"
  finish
fi
deb="$tmp/cpack/quorvex_${version}_${arch}.deb"
if [ ! -f "$deb" ]; then
  ls "$tmp/cpack"
  fail "package file quorvex_${version}_${arch}.deb"
  finish
fi
pass "package file $(basename "$deb")"

echo "== control fields (dpkg-deb -I)"
dpkg-deb -I "$deb" | sed 's/^/   /'
field() { dpkg-deb -f "$deb" "$1"; }
checkField() { # name, value, extended regular expression the value must match
  if printf '%s' "$2" | grep -Eqx "$3"; then pass "$1: $2"; else fail "$1: '$2' does not match /$3/"; fi
}
checkField Package "$(field Package)" 'quorvex'
checkField Version "$(field Version)" "${version//./\\.}"
checkField Architecture "$(field Architecture)" "$arch"
checkField Maintainer "$(field Maintainer)" 'the Quorvex authors <[^@<> ]+@[^@<> ]+>'
checkField Section "$(field Section)" 'utils'
checkField Depends "$(field Depends)" '(.*, )?libc6( \([^)]*\))?(, .*)?'
description=$(field Description)
checkField "Description (first line)" "$(printf '%s\n' "$description" | head -n 1)" '[a-z].{9,79}'
if [ "$(printf '%s\n' "$description" | wc -l)" -ge 3 ]; then
  pass "Description has a long part"
else
  fail "Description has a long part"
fi

echo "== package contents (dpkg-deb -x, never installed)"
mkdir "$tmp/root"
dpkg-deb -x "$deb" "$tmp/root"
contents=$(cd "$tmp/root" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
expected="usr/bin/quorvex usr/share/doc/quorvex/changelog.gz usr/share/doc/quorvex/copyright \
usr/share/man/man1/quorvex.1.gz "
if [ "$contents" = "$expected" ]; then
  pass "files: $contents"
else
  fail "files: expected '$expected', got '$contents'"
fi
program="$tmp/root/usr/bin/quorvex"
page="$tmp/root/usr/share/man/man1/quorvex.1.gz"
if [ -x "$program" ] && ! readelf -S --wide "$program" | grep -q ' \.symtab '; then
  pass "program stripped"
else
  fail "program present and stripped"
fi
# gzip -9n: deflate, no flags (so no stored name), time stamp 0, extra flags 2 (best).
if [ -f "$page" ] && [ "$(od -An -tx1 -N9 "$page" | tr -d ' \n')" = "1f8b08000000000002" ]; then
  pass "manual page compressed with gzip -9n"
else
  fail "manual page compressed with gzip -9n"
fi

echo "== unpacked program: /L on samples/SAMPLE.ALD"
if [ ! -f "$sample" ]; then
  fail "samples/SAMPLE.ALD present"
else
  # Run in a scratch directory so that nothing can land in the checkout.
  mkdir "$tmp/work"
  cp "$sample" "$tmp/work/SAMPLE.ALD"
  (cd "$tmp/work" && "$program" /L SAMPLE.ALD >"$tmp/packaged.out")
  status=$?
  if [ "$status" -eq 0 ]; then pass "exit status 0 (all done)"; else fail "exit status 0, got $status"; fi
  # The program that `cmake --install` copied from the build tree, not stripped.
  (cd "$tmp/work" && "$tmp/prefix/bin/quorvex" /L SAMPLE.ALD >"$tmp/built.out")
  if cmp -s "$tmp/packaged.out" "$tmp/built.out"; then
    pass "output identical to the build's own quorvex /L"
  else
    diff <(od -c "$tmp/built.out") <(od -c "$tmp/packaged.out") | head -20
    fail "output identical to the build's own quorvex /L"
  fi
  # The expected listing, read from the archive by this script's own reader: the pointer
  # table, each entry's size and name, PMS and VSP entries only, then the fixed lines.
  "$python" - "$tmp/work/SAMPLE.ALD" >"$tmp/expected.out" <<'EOF'
import sys

data = open(sys.argv[1], "rb").read()
def u24(offset):
    return int.from_bytes(data[offset:offset + 3].ljust(3, b"\0"), "little")
def i32(value):
    return (value + 2**31) % 2**32 - 2**31

table = data[:u24(0) * 256].ljust(u24(0) * 256, b"\0")
def entry(k):
    return int.from_bytes(table[3 * k:3 * k + 3].ljust(3, b"\0"), "little")

rows, count, total = [], 0, 0
k = 1
while 3 * k < len(table) and entry(k + 1) != 0:
    header = data[entry(k) * 256:entry(k) * 256 + 32]
    if len(header) < 32:
        sys.exit("entry %d lies beyond the end of the archive" % k)
    size = int.from_bytes(header[4:8], "little")
    name = header[16:32].split(b"\0")[0]
    stem = name[name.rfind(b"\\") + 1:]
    extension = stem[stem.find(b"."):].upper() if b"." in stem else b""
    if extension in (b".PMS", b".VSP"):
        rows.append(b"%-12s %8d" % (name, i32(size)))
        count, total = i32(count + 1), i32(total + size)
    k += 1
dashes = b"------------ --------"
lines = [b"Listing of archive : SAMPLE.ALD", b"    Name       Size", dashes, *rows, dashes,
         b" %9d files" % count, b" %9d bytes" % total]
sys.stdout.buffer.write(b"".join(line + b"\n" for line in lines))
EOF
  if [ $? -ne 0 ] || [ ! -s "$tmp/expected.out" ]; then
    fail "expected listing read from SAMPLE.ALD"
  elif cmp -s <(tail -n +3 "$tmp/packaged.out") "$tmp/expected.out"; then
    pass "listing after the two banner lines as expected ($(($(wc -l <"$tmp/expected.out") - 6)) entries)"
  else
    diff <(tail -n +3 "$tmp/packaged.out" | iconv -f CP932 -t UTF-8 2>/dev/null) \
      <(iconv -f CP932 -t UTF-8 "$tmp/expected.out" 2>/dev/null) | head -20
    fail "listing after the two banner lines as expected"
  fi
fi

echo "== manual page from the package"
if [ -f "$page" ]; then
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  if [ -z "$warnings" ]; then pass "man --warnings -l renders it without warnings"; else
    printf '%s\n' "$warnings"
    fail "man --warnings -l renders it without warnings"
  fi
  warnings=$(gzip -dc "$page" | groff -k -ww -z -man -Tutf8 2>&1)
  if [ -z "$warnings" ]; then pass "groff -k -ww -z -man -Tutf8 without warnings"; else
    printf '%s\n' "$warnings"
    fail "groff -k -ww -z -man -Tutf8 without warnings"
  fi
  gzip -dc "$page" >"$tmp/quorvex.1"
  warnings=$(mandoc -T lint "$tmp/quorvex.1" 2>&1)
  if [ -z "$warnings" ]; then pass "mandoc -T lint without messages"; else
    printf '%s\n' "$warnings"
    fail "mandoc -T lint without messages"
  fi
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null)
  absent=""
  for option in /A /B /C /E /H /L '/?'; do
    printf '%s\n' "$text" | grep -Fq -- "$option" || absent="$absent $option"
  done
  if [ -z "$absent" ]; then pass "manual page describes /A /B /C /E /H /L /?"; else
    fail "manual page does not mention$absent"
  fi
else
  fail "manual page in the package"
fi

echo "== lintian"
lintian --pedantic --display-info --fail-on error "$deb" >"$tmp/lintian.out" 2>&1
lintianStatus=$?
sed 's/^/   /' "$tmp/lintian.out"
errors=$(grep -c '^E: ' "$tmp/lintian.out")
warnings=$(grep -c '^W: ' "$tmp/lintian.out")
if [ "$lintianStatus" -eq 0 ] && [ "$errors" -eq 0 ]; then
  pass "lintian: no errors ($warnings warnings)"
else
  fail "lintian: $errors errors, status $lintianStatus"
fi

echo "== Windows zip (windows-x86_64 preset, the program alone)"
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1; then
  echo "   x86_64-w64-mingw32-g++-posix is missing (apt-get install mingw-w64)"
  fail "Windows cross compiler present"
elif ! (cd "$repo" && cmake --preset windows-x86_64 >"$tmp/win-configure.log" 2>&1 &&
  cmake --build --preset windows-x86_64 -j"$jobs" --target quorvex >"$tmp/win-build.log" 2>&1 &&
  cd "$repo/build/windows-x86_64" && cpack -G ZIP -B "$tmp/zip" >"$tmp/zip.log" 2>&1); then
  cat "$tmp/win-configure.log" "$tmp/win-build.log" "$tmp/zip.log" 2>/dev/null | tail -40
  fail "Windows build and cpack -G ZIP"
else
  zip="$tmp/zip/quorvex-${version}-win64.zip"
  members=$("$python" -c 'import sys, zipfile; print(" ".join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))' "$zip" 2>&1)
  if [ "$members" = "LICENSE README.md quorvex.exe" ]; then
    pass "$(basename "$zip") holds exactly: $members"
  else
    fail "quorvex-${version}-win64.zip holds exactly LICENSE README.md quorvex.exe; got: $members"
  fi
fi

finish
