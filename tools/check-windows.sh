#!/usr/bin/env bash
# Cross-builds the Windows program for x86_64 and i686 with mingw-w64 and runs the x86_64
# unit and end-to-end tests under Wine, in a Wine prefix of its own that is thrown away
# afterwards. The i686 build is only compiled: without the i386 Wine a 32-bit .exe exits 0
# and prints nothing, which proves nothing.
# Needs: cmake ninja-build mingw-w64 wine64 wine googletest.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${QUORVEX_BUILD_JOBS:-4}
started=$SECONDS

for tool in x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix wine wineserver wineboot; do
  if ! command -v "$tool" >/dev/null; then
    echo "check-windows: $tool is missing (apt-get install mingw-w64 wine64 wine)" >&2
    exit 1
  fi
done
if [ ! -f /usr/src/googletest/CMakeLists.txt ]; then
  echo "check-windows: /usr/src/googletest is missing (apt-get install googletest)" >&2
  exit 1
fi

# The names test runs under en_US.UTF-8 too; a fresh Debian has only C.UTF-8 built.
if ! locale -a 2>/dev/null | grep -qi '^en_US\.utf-\?8$' && [ "$(id -u)" = 0 ] &&
  command -v localedef >/dev/null; then
  echo "check-windows: building the en_US.UTF-8 locale for the names test"
  localedef -i en_US -f UTF-8 en_US.UTF-8 || echo "check-windows: localedef failed; that locale's case is skipped"
fi

# A fresh Wine prefix, no display, no debug chatter. Making the prefix takes several
# seconds, so it happens while the programs are built.
export WINEDEBUG=-all
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/quorvex-wine.XXXXXX")
export WINEPREFIX
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
wineserver -p
wineboot -i </dev/null >/dev/null 2>&1 &
booting=$!

# The .exe files must run on a bare Windows: no DLLs beyond the system's own.
checkImports() {
  local objdump=$1 exe=$2 dll
  while read -r dll; do
    case "${dll,,}" in
    kernel32.dll | msvcrt.dll) ;;
    *)
      echo "check-windows: $exe needs $dll" >&2
      return 1
      ;;
    esac
  done < <("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
}

for preset in windows-x86_64 windows-i686; do
  echo "--- $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
checkImports x86_64-w64-mingw32-objdump build/windows-x86_64/quorvex.exe
checkImports i686-w64-mingw32-objdump build/windows-i686/quorvex.exe

echo "--- windows-x86_64: tests under Wine ($(wine --version))"
wait "$booting" || {
  echo "check-windows: wineboot failed" >&2
  exit 1
}
ctest --preset windows-x86_64

echo "--- check-windows: done in $((SECONDS - started)) s"
