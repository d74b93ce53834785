#!/usr/bin/env bash
# Builds the 32-bit Linux program with its tests and fuzz harnesses (g++ -m32, the
# `linux-i686` preset) and runs every test there: the unit and end-to-end tests, the
# fault-injection, kill and full-disk tests, and the replay of every fuzz corpus file
# through every harness. Sizes, offsets and allocation limits meet a 32-bit size_t here.
# Needs: cmake ninja-build g++-multilib googletest python3.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${QUORVEX_BUILD_JOBS:-$(nproc 2>/dev/null || echo 2)}
if [ ! -f /usr/src/googletest/CMakeLists.txt ]; then
  echo "check-32bit: /usr/src/googletest is missing (apt-get install googletest)" >&2
  exit 1
fi
if ! echo 'int main() {}' | g++ -m32 -x c++ - -o /dev/null 2>/dev/null; then
  echo "check-32bit: g++ cannot build 32-bit programs (apt-get install g++-multilib)" >&2
  exit 1
fi

cmake --preset linux-i686 >/dev/null
cmake --build --preset linux-i686 -j "$jobs"
file build/linux-i686/quorvex | grep -q "ELF 32-bit" || {
  echo "check-32bit: build/linux-i686/quorvex is not a 32-bit program" >&2
  exit 1
}
ctest --preset linux-i686 -j "$jobs"
