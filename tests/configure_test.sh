#!/bin/sh
# A fresh configure of the tree, as a packager's or a newcomer's, with some of
# the test libraries hidden: GoogleTest and Google Benchmark by CMake's
# CMAKE_DISABLE_FIND_PACKAGE_*, tifiles2 by a pkg-config path without it.
# Checks the status, the one-line note or the error and which programs the
# build would make.
#
#   sh tests/configure_test.sh CMAKE SOURCE_DIR CASE
set -u
cmake=$1 source=$2 case=$3

# CASE: hidden libraries | options | status (0 or "fails") | what the output
# must say (grep -E, each line; "-" none) | what it must not say | the build's
# programs | programs it must not have.
while IFS='|' read -r name hidden options status says never programs absent; do
  [ "$name" = "$case" ] && break
done <<'CASES'
without-test-libraries|gtest tifiles benchmark||0|^-- piblev: tests off: GoogleTest, tifiles2 not found .*apt-get install libgtest-dev libgmock-dev libtifiles-dev libglib2.0-dev.*-DPIBLEV_TESTS=OFF|benchmarks off|piblev pibpack|piblev_tests pibpack_tests piblev_replay piblev_bench
without-tifiles2|tifiles||0|^-- piblev: tests off: tifiles2 not found .*apt-get install libtifiles-dev libglib2.0-dev\)|GoogleTest|piblev pibpack|piblev_tests pibpack_tests piblev_bench
without-benchmark|benchmark||0|^-- piblev: benchmarks off: Google Benchmark not found .*libbenchmark-dev.*-DPIBLEV_BENCH=OFF|tests off|piblev pibpack piblev_tests pibpack_tests|piblev_bench piblev_finder_bench
with-every-library|||0|-|piblev: .* off|piblev pibpack piblev_tests pibpack_tests piblev_bench|
tests-off|gtest tifiles benchmark|-DPIBLEV_TESTS=OFF|0|-|piblev: .* off|piblev pibpack|piblev_tests pibpack_tests piblev_bench
tests-required|gtest tifiles|-DPIBLEV_TESTS=ON|fails|PIBLEV_TESTS=ON, but the tests need GoogleTest, tifiles2, .*apt-get install libgtest-dev libgmock-dev libtifiles-dev libglib2.0-dev\. Or configure with -DPIBLEV_TESTS=OFF|tests off||
benchmarks-required|benchmark|-DPIBLEV_BENCH=ON|fails|the benchmarks need Google Benchmark.*libbenchmark-dev.*-DPIBLEV_BENCH=OFF|benchmarks off||
CASES
[ "$name" = "$case" ] || { echo "no case $case"; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/piblev-configure-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/pkgconfig"
defines=""
pkgconfig=""
for library in $hidden; do
  case $library in
    gtest) defines="$defines -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON" ;;
    benchmark) defines="$defines -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON" ;;
    tifiles) pkgconfig=$work/pkgconfig ;;
  esac
done

run=0
# shellcheck disable=SC2086  # the definitions and options split on purpose
if [ -n "$pkgconfig" ]; then
  PKG_CONFIG_LIBDIR=$pkgconfig PKG_CONFIG_PATH='' "$cmake" -G "Unix Makefiles" -S "$source" \
    -B "$work/build" $defines $options >"$work/out" 2>&1 || run=$?
else
  "$cmake" -G "Unix Makefiles" -S "$source" -B "$work/build" $defines $options >"$work/out" 2>&1 || run=$?
fi

failed=0
fail() {
  echo "FAIL: $case: $*"
  failed=1
}
if [ "$status" = fails ]; then
  [ "$run" != 0 ] || fail "the configure succeeded"
else
  [ "$run" = 0 ] || fail "the configure ended with status $run"
fi
# Messages are wrapped by CMake: one line of them for the patterns.
tr -s ' \n' ' ' <"$work/out" >"$work/joined"
if [ "$says" != - ] && [ -n "$says" ]; then
  if [ "$status" = fails ]; then
    grep -Eq -- "$says" "$work/joined" || fail "it does not say /$says/"
  else
    [ "$(grep -Ec -- "$says" "$work/out")" = 1 ] || fail "it does not say /$says/ in one line"
  fi
fi
if [ -n "$never" ] && grep -Eq -- "$never" "$work/out"; then fail "it says /$never/"; fi

if [ -n "$programs$absent" ] && [ "$run" = 0 ]; then
  "$cmake" --build "$work/build" --target help >"$work/targets" 2>&1 || fail "no target list"
  for program in $programs; do
    grep -qx "\.\.\. $program" "$work/targets" || fail "the build has no $program"
  done
  for program in $absent; do
    if grep -qx "\.\.\. $program" "$work/targets"; then fail "the build has $program"; fi
  done
fi
if [ "$failed" != 0 ]; then
  echo "--- cmake said:"
  cat "$work/out"
  exit 1
fi
echo "$case: as expected"
