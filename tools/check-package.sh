#!/usr/bin/env bash
# Builds the Debian package twice, from two clean clones of HEAD in two folders, with
# `dpkg-buildpackage -us -uc -b` and no variable set, the second time with the nocheck
# profile, and checks it without installing it: both builds give the same bytes; nocheck
# leaves the tests out; lintian finds nothing; the program is hardened; its control
# fields, files, manual page and listing of samples/SAMPLE.ALD are right. Then checks the
# Windows zips (win64 and win32): one folder, CR LF texts, a version resource of the
# project's version.
#
# Usage: tools/check-package.sh        (from anywhere; QUORVEX_BUILD_JOBS sets the build jobs, 4)
# Ends with "check-package: PASS" and status 0, or "check-package: FAIL" and status 1.
set -u

repo=$(cd "$(dirname "$0")/.." && pwd)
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

# The tools the check runs, each with the Debian package that has it (tools/packages.txt
# lists them for the test command).
missing=""
for tool in cmake:cmake ninja:ninja-build git:git dpkg-buildpackage:dpkg-dev dh:debhelper \
  lintian:lintian hardening-check:devscripts mandoc:mandoc groff:groff-base \
  man:man-db gzip:gzip readelf:binutils cpack:cmake; do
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
# The package's tests run the program as nobody to meet a permission denied: the folder
# holding the build must let others in.
chmod 755 "$tmp"

version=$(sed -n 's/^project(quorvex VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
arch=$(dpkg --print-architecture)
echo "   version $version (CMakeLists.txt), architecture $arch"

echo "== the source package's own files"
changelogVersion=$(cd "$repo" && dpkg-parsechangelog -S Version)
if [ "$changelogVersion" = "$version" ]; then
  pass "debian/changelog names the project's version $version"
else
  fail "debian/changelog names $changelogVersion, CMakeLists.txt $version"
fi
newsVersion=$(sed -n 's/^Quorvex \([0-9][0-9.]*\) .*/\1/p' "$repo/NEWS" | head -n 1)
if [ "$newsVersion" = "$version" ]; then
  pass "NEWS begins with version $version"
else
  fail "NEWS begins with version '$newsVersion', CMakeLists.txt has $version"
fi
# The License paragraph of debian/copyright holds LICENSE, indented, blank lines as " .".
if cmp -s <(awk 'body { print } /^License: Expat$/ && previous == "" { body = 1 } { previous = $0 }' \
  "$repo/debian/copyright" | sed -e 's/^ //' -e 's/^\.$//') \
  "$repo/LICENSE"; then
  pass "debian/copyright holds LICENSE"
else
  fail "debian/copyright holds LICENSE word for word"
fi
if (cd "$repo" && dpkg-checkbuilddeps) >"$tmp/builddeps.log" 2>&1; then
  pass "dpkg-checkbuilddeps: every build dependency installed"
else
  cat "$tmp/builddeps.log"
  fail "dpkg-checkbuilddeps"
fi
# Every lintian override stands with its reason: a comment line right above it.
for overrides in "$repo"/debian/*lintian-overrides "$repo"/debian/source/lintian-overrides; do
  [ -f "$overrides" ] || continue
  if awk '!/^#/ && NF && prev !~ /^#/ { bad = 1 } { prev = $0 } END { exit bad }' "$overrides"; then
    pass "$(basename "$overrides"): every override has its reason above it"
  else
    fail "$(basename "$overrides"): an override without a reason above it"
  fi
done
if [ -n "$(cd "$repo" && git status --porcelain --untracked-files=no)" ]; then
  echo "   note: the package is built from HEAD; uncommitted changes are not in it"
fi
# Clone a is built with its tests, b with the nocheck profile, which must leave the tests
# out and the package as it is: the tests change no byte of it, so the two builds of two
# clean clones must agree. The two builds run side by side, each into its own log: b's
# compiles fill the time that a spends in its single-threaded steps and its tests.
for side in a b; do
  mkdir -p "$tmp/$side"
  if ! git clone -q "$repo" "$tmp/$side/quorvex" 2>"$tmp/$side/clone.log"; then
    cat "$tmp/$side/clone.log"
    fail "git clone of HEAD"
    finish
  fi
done
buildClone() { # side, then dpkg-buildpackage's extra options; writes build.log and seconds
  local side=$1 started=$SECONDS status=0
  shift
  (cd "$tmp/$side/quorvex" && env -u SOURCE_DATE_EPOCH dpkg-buildpackage -us -uc -b -j"$jobs" "$@") \
    >"$tmp/$side/build.log" 2>&1 || status=$?
  echo $((SECONDS - started)) >"$tmp/$side/seconds"
  return $status
}
buildClone a &
builderA=$!
buildClone b -Pnocheck &
builderB=$!
statusA=0
statusB=0
wait "$builderA" || statusA=$?
wait "$builderB" || statusB=$?
for side in a b; do
  profile=""
  [ "$side" = b ] && profile=-Pnocheck
  echo "== dpkg-buildpackage -us -uc -b $profile in clone $side"
  status=$statusA
  [ "$side" = b ] && status=$statusB
  if [ "$status" -eq 0 ]; then
    pass "clone $side built in $(cat "$tmp/$side/seconds") s"
  else
    tail -40 "$tmp/$side/build.log"
    fail "dpkg-buildpackage in clone $side"
  fi
done
[ "$statusA" -eq 0 ] && [ "$statusB" -eq 0 ] || finish
deb="$tmp/a/quorvex_${version}_${arch}.deb"
build="$tmp/a/quorvex/build/debian"
if grep -q '^100% tests passed' "$tmp/a/build.log"; then
  pass "dh_auto_test: $(grep -o '^100% tests passed.*' "$tmp/a/build.log")"
else
  grep -E 'tests passed|tests failed|\*\*\*Failed' "$tmp/a/build.log"
  fail "dh_auto_test ran the tests and they passed"
fi

if grep -q -- '-DQUORVEX_BUILD_TESTS=OFF' "$tmp/b/build.log" && [ ! -e "$tmp/b/quorvex/build/debian/tests" ] &&
  ! grep -q 'tests passed' "$tmp/b/build.log"; then
  pass "nocheck: no tests configured, none run"
else
  fail "the nocheck build left the tests out"
fi

echo "== the builds"
for file in "$tmp"/a/*.deb; do
  name=$(basename "$file")
  sumA=$(sha256sum <"$file" | cut -d' ' -f1)
  echo "   $sumA  a/$name"
  for side in b; do
    sum=$(sha256sum <"$tmp/$side/$name" 2>/dev/null | cut -d' ' -f1)
    echo "   $sum  $side/$name"
    if [ "$sum" = "$sumA" ]; then pass "$name: the same bytes in a and $side"; else fail "$name differs in $side"; fi
  done
done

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
expected="usr/bin/quorvex usr/share/doc/quorvex/NEWS.gz usr/share/doc/quorvex/README.md.gz \
usr/share/doc/quorvex/changelog.gz usr/share/doc/quorvex/copyright usr/share/man/man1/quorvex.1.gz "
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

echo "== hardening (hardening-check)"
# Control-flow protection is not among the features of hardening=+all in this dpkg; the
# others must all be there.
hardening-check --nocfprotection "$program" >"$tmp/hardening.out" 2>&1
hardeningStatus=$?
sed 's/^/   /' "$tmp/hardening.out"
absent=""
for feature in "Position Independent Executable" "Stack protected" "Fortify Source functions" \
  "Read-only relocations" "Immediate binding"; do
  grep -q "^ $feature: yes" "$tmp/hardening.out" || absent="$absent, $feature"
done
if [ "$hardeningStatus" -eq 0 ] && [ -z "$absent" ]; then
  pass "PIE, stack protector, FORTIFY, RELRO and BIND_NOW"
else
  fail "hardening-check status $hardeningStatus; missing${absent#,}"
fi

echo "== lintian"
# As a user: lintian warns of being run as root, which is no finding of the package's.
lintianRun=(lintian)
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  chmod -R a+rX "$tmp"
  chmod a+x "$tmp"
  lintianRun=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/tmp lintian)
fi
"${lintianRun[@]}" --pedantic --display-info --fail-on error,warning \
  "$tmp/a/quorvex_${version}_${arch}.changes" >"$tmp/lintian.out" 2>&1
lintianStatus=$?
sed 's/^/   /' "$tmp/lintian.out"
errors=$(grep -c '^E: ' "$tmp/lintian.out")
warnings=$(grep -c '^W: ' "$tmp/lintian.out")
hardeningTags=$(grep -c 'hardening' "$tmp/lintian.out")
if [ "$lintianStatus" -eq 0 ] && [ "$errors" -eq 0 ] && [ "$warnings" -eq 0 ] && [ "$hardeningTags" -eq 0 ]; then
  pass "lintian --pedantic: no errors, no warnings, no hardening tags ($(wc -l <"$tmp/lintian.out") lines)"
else
  fail "lintian: $errors errors, $warnings warnings, $hardeningTags hardening tags, status $lintianStatus"
fi

echo "== cmake --install of the package's build"
if cmake --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log" 2>&1; then
  installed=$(cd "$tmp/prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
  if [ "$installed" = "bin/quorvex share/man/man1/quorvex.1.gz " ]; then
    pass "installs exactly: $installed"
  else
    fail "installs exactly bin/quorvex and the manual page; got: $installed"
  fi
else
  cat "$tmp/install.log"
  fail "cmake --install"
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
  # The program of the package's build tree, before it was stripped.
  (cd "$tmp/work" && "$build/quorvex" /L SAMPLE.ALD >"$tmp/built.out")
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

# The zip: one folder named like it, the program and the two texts with CR LF line ends
# and nothing else, and the .exe's version resource naming the project's version.
checkZip() { # preset, suffix, compiler
  local preset=$1 suffix=$2 compiler=$3
  echo "== Windows zip ($preset preset, the program alone)"
  if ! command -v "$compiler" >/dev/null 2>&1; then
    echo "   $compiler is missing (apt-get install mingw-w64)"
    fail "Windows cross compiler present"
    return
  fi
  if ! (cd "$repo" && cmake --preset "$preset" >"$tmp/$preset-configure.log" 2>&1 &&
    cmake --build --preset "$preset" -j"$jobs" --target quorvex quorvex_zip_texts >"$tmp/$preset-build.log" 2>&1 &&
    cd "$repo/build/$preset" && cpack -G ZIP -B "$tmp/$preset-zip" >"$tmp/$preset-zip.log" 2>&1); then
    cat "$tmp/$preset-configure.log" "$tmp/$preset-build.log" "$tmp/$preset-zip.log" 2>/dev/null | tail -40
    fail "$preset build and cpack -G ZIP"
    return
  fi
  local zip="$tmp/$preset-zip/quorvex-${version}-${suffix}.zip"
  if "$python" - "$zip" "quorvex-${version}-${suffix}" "$version" "$repo" >"$tmp/$preset-zip.out" 2>&1 <<'EOF'; then
import os, struct, sys, zipfile

path, folder, version, repo = sys.argv[1:]
problems = []
archive = zipfile.ZipFile(path)
files = sorted(name for name in archive.namelist() if not name.endswith("/"))
expected = ["%s/%s" % (folder, name) for name in ("LICENSE", "README.md", "quorvex.exe")]
if files != expected:
    problems.append("members %s, not %s" % (files, expected))
else:
    for name in ("LICENSE", "README.md"):
        text = archive.read("%s/%s" % (folder, name))
        source = open(os.path.join(repo, name), "rb").read()
        if text != source.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n"):
            problems.append("%s is not the source's text with CR LF line ends" % name)
    exe = archive.read("%s/quorvex.exe" % folder)
    # VS_FIXEDFILEINFO: its signature, then the structure's version, then the file and the
    # product version as two 32-bit halves each.
    at = exe.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        problems.append("quorvex.exe has no version resource")
    else:
        fileMs, fileLs, productMs, productLs = struct.unpack_from("<4I", exe, at + 8)
        wanted = [int(part) for part in version.split(".")] + [0]
        for what, ms, ls in (("file", fileMs, fileLs), ("product", productMs, productLs)):
            got = [ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF]
            if got != wanted[:4]:
                problems.append("%s version %s, not %s" % (what, got, wanted[:4]))
        # A String of the StringFileInfo: its key in UTF-16, padded to 4 bytes, then the value.
        def string(key):
            found = exe.find((key + "\0").encode("utf-16-le"), at)
            if found < 0:
                return None
            start = found + 2 * (len(key) + 1)
            start += -start % 4
            end = start
            while exe[end:end + 2] != b"\0\0":
                end += 2
            return exe[start:end].decode("utf-16-le")
        for key, value in (("ProductName", "Quorvex"), ("FileVersion", version),
                           ("ProductVersion", version)):
            if string(key) != value:
                problems.append("%s is %r, not %r" % (key, string(key), value))
        if not string("FileDescription"):
            problems.append("no FileDescription")
        print("version resource: %s, %s, %s" % (string("ProductName"), string("FileVersion"),
                                                  string("FileDescription")))
for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
EOF
    sed 's/^/   /' "$tmp/$preset-zip.out"
    pass "$(basename "$zip"): quorvex-${version}-${suffix}/ with quorvex.exe, README.md and LICENSE (CR LF), version resource $version"
  else
    sed 's/^/   /' "$tmp/$preset-zip.out"
    fail "$(basename "$zip")"
  fi
}
checkZip windows-x86_64 win64 x86_64-w64-mingw32-g++-posix
checkZip windows-i686 win32 i686-w64-mingw32-g++-posix

finish
