#!/bin/sh
# The web page: builds it (scripts/build-web) and runs the PNG decoder's
# tests and the painting calls in WebAssembly under node, then drives the
# page in headless Chromium against the native build: packs, messages,
# picking, a new level, offline use, the size of what it loads; and the
# page's project (web/test/project-test.mjs): opening, the scripts offered,
# old results cleared, the wording and contrast; the studio's objects
# (web/test/objects-test.mjs): drags, nudges, turns, undo and redo, each
# script built natively; the kept project (web/test/store-test.mjs):
# restored, zipped, opened from a pack, edited as text, shared as a link,
# and the offline cache's update. Screenshots of each step go to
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
# The page's modules that need no browser, under node's test runner.
node --test web/test/unit/ >"$build/web-unit.log" 2>&1 || { cat "$build/web-unit.log"; echo "FAIL: the page's unit tests"; exit 1; }
echo "web: the page's unit tests: $(grep -o 'pass [0-9]*' "$build/web-unit.log"), passed"
started=$(date +%s)
scripts/build-web >"$build/web-build.log" 2>&1 || { cat "$build/web-build.log"; echo "FAIL: scripts/build-web"; exit 1; }
echo "web: site built in $(($(date +%s) - started)) s"
# The PNG decoder's tests, as the Linux and Windows builds run them, compiled
# by the page's tool-chain and run under node.
(umask 022 && NODE_PATH=/usr/share/nodejs cmake --build build/web-build -j "$(nproc)" \
  --target piblev_png_tests) >"$build/web-tests-build.log" 2>&1 ||
  { cat "$build/web-tests-build.log"; echo "FAIL: the PNG tests for the page do not build"; exit 1; }
node build/web-build/web/piblev_png_tests.js --gtest_brief=1 >"$build/web-png-tests.log" 2>&1 ||
  { cat "$build/web-png-tests.log"; echo "FAIL: the PNG tests in WebAssembly"; exit 1; }
echo "web: the PNG tests in WebAssembly: $(grep -o '[0-9]* tests\? from [0-9]* test suites\? ran' "$build/web-png-tests.log"), passed"
# The page's painting and project calls under node, against the native pibpack.
node web/test/paint-test.mjs build/web "$build/cmd/piblev" "$build/tools/pibpack/pibpack" examples \
  >"$build/web-paint-test.log" 2>&1 || { cat "$build/web-paint-test.log"; echo "FAIL: the painting calls"; exit 1; }
echo "$(tail -n 1 "$build/web-paint-test.log"), passed"
status=0
node web/test/browser-test.mjs build/web "$build/cmd/piblev" "$build/tools/pibpack/pibpack" \
  "$build/tests/piblev_replay" examples tests/fixtures/pictures "$build/web-test" || status=1
node web/test/project-test.mjs build/web "$build/cmd/piblev" examples "$build/web-test" || status=1
node web/test/objects-test.mjs build/web "$build/cmd/piblev" "$build/tools/pibpack/pibpack" examples "$build/web-test" || status=1
node web/test/store-test.mjs build/web "$build/cmd/piblev" "$build/tools/pibpack/pibpack" examples \
  "$build/web-test" || status=1
# The picking, touch and small screens, the new-level form.
node web/test/picking-test.mjs build/web "$build/cmd/piblev" examples "$build/web-test" || status=1
# The paint editor: tools, hardness rule, undo, import, downloads and the objects dragged on the
# look against the native programs.
node web/test/paint-editor-test.mjs build/web "$build/cmd/piblev" "$build/tools/pibpack/pibpack" examples \
  "$build/web-test" || status=1
# The paint editor's new level from nothing, PNG pictures painted, the keyboard, quick strokes.
node web/test/paint-new-test.mjs build/web "$build/cmd/piblev" examples "$build/web-test" || status=1
exit $status
