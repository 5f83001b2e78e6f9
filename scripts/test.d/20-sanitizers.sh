#!/bin/sh
# Builds everything again with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/ and runs the whole test suite there.
set -eu
cd "$(dirname "$0")/../.."
build=build-asan

compilers=""
if command -v clang++-14 >/dev/null 2>&1; then
  compilers="-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14"
fi
# shellcheck disable=SC2086  # the compiler settings split on purpose
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo $compilers \
  -DPIBLEV_SANITIZE=ON -DPIBLEV_TESTS=ON -DPIBLEV_BENCH=OFF >/dev/null
started=$(date +%s)
if ! cmake --build "$build" -j "$(nproc)" >"$build/build.log" 2>&1; then
  cat "$build/build.log"
  echo "sanitizers: the build failed ($build/build.log)"
  exit 1
fi
echo "sanitizers: built in $(($(date +%s) - started)) s"

# Leaks are reported at exit; only the system's graphics libraries are excused.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(pwd)/tests/lsan-suppressions.txt:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
exec sh scripts/run-ctest "$build"
