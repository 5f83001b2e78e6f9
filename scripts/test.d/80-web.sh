#!/bin/sh
# The web page: builds it (scripts/build-web), then drives it in headless
# Chromium against the native build: packs, messages, picking, a new level,
# offline use, the size of what it loads. Screenshots of each step go to
# build/web-test/.
#
#   sh scripts/test.d/80-web.sh [build directory]
set -eu
cd "$(dirname "$0")/../.."
build=${1:-build}
for tool in emcmake chromium node convert identify; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup --tests installs it)"; exit 1; }
done
for program in "$build/cmd/piblev" "$build/tools/pibpack/pibpack" "$build/tests/piblev_replay"; do
  [ -x "$program" ] || { echo "FAIL: $program is not built"; exit 1; }
done
started=$(date +%s)
scripts/build-web >"$build/web-build.log" 2>&1 || { cat "$build/web-build.log"; echo "FAIL: scripts/build-web"; exit 1; }
echo "web: site built in $(($(date +%s) - started)) s"
exec node web/test/browser-test.mjs build/web "$build/cmd/piblev" "$build/tools/pibpack/pibpack" \
  "$build/tests/piblev_replay" examples tests/fixtures/pictures "$build/web-test"
