#!/usr/bin/env bash
# Builds the page (the web preset: the core in WebAssembly, bundled into one HTML file) and
# the program, then runs the browser tests: the built page opened from disk in Debian's
# chromium under playwright-core, checked against the program's own output.
#
# Installs what it lacks: emscripten and chromium from Debian, the npm packages from
# web/package-lock.json (the build runs npm ci). node and npm are the machine's own;
# Debian's nodejs is installed only where there is none.
#
# Usage: tools/check-web.sh        (from anywhere; QUORVEX_BUILD_JOBS sets the build jobs, 4)
# Ends with "check-web: PASS" and status 0, or "check-web: FAIL" and status 1.
set -u

repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
jobs=${QUORVEX_BUILD_JOBS:-4}

fail() {
  echo "check-web: FAIL ($1)"
  exit 1
}

missing=()
command -v emcc >/dev/null 2>&1 || missing+=(emscripten)
command -v chromium >/dev/null 2>&1 || missing+=(chromium)
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v node >/dev/null 2>&1 && ! command -v npm >/dev/null 2>&1 && missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    fail "missing: ${missing[*]}; install them with: apt-get install ${missing[*]}"
  fi
  echo "check-web: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}"; } ||
    fail "apt-get install ${missing[*]}"
fi

# The program, whose output the tests compare the page with: the check preset's, which the
# first stage of tools/check has built already (the release preset's would be the same
# sources with the same flags, compiled once more).
{ cmake --preset check >/dev/null && cmake --build --preset check -j "$jobs" --target quorvex; } ||
  fail "the program's build"
{ cmake --preset web >/dev/null && cmake --build --preset web -j "$jobs"; } || fail "the web build"

page=build/web/quorvex.html
[ -f "$page" ] || fail "no $page"
large=$(find build/web -name '*.html' -size +20k)
[ "$large" = "$page" ] || fail "the .html files over 20 KB are: $large"
echo "check-web: $page, $(stat -c %s "$page") bytes"

QUORVEX_PAGE="$repo/$page" QUORVEX_PROGRAM="$repo/build/check/quorvex" \
  node --test --test-reporter=spec tests/web/ || fail "the browser tests"
echo "check-web: PASS"
