#!/bin/sh
# Builds the libFuzzer targets into build-fuzz/ and runs them side by side,
# each for a bounded time on its seeds, which also replays every input that
# once crashed. PIBLEV_FUZZ_SECONDS sets each target's time (20 by default).
set -eu
cd "$(dirname "$0")/../.."
seconds=${PIBLEV_FUZZ_SECONDS:-20}
build=$(pwd)/build-fuzz

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DPIBLEV_FUZZ=ON -DPIBLEV_SANITIZE=ON -DPIBLEV_TESTS=OFF -DPIBLEV_BENCH=OFF >/dev/null
started=$(date +%s)
if ! cmake --build "$build" -j "$(nproc)" >"$build/build.log" 2>&1; then
  cat "$build/build.log"
  echo "fuzz: the build failed ($build/build.log)"
  exit 1
fi
echo "fuzz: built in $(($(date +%s) - started)) s"

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
# Every target registered with piblev_fuzz_target() has a .seeds file; each
# runs in the background, its status into its .status file.
names=""
started=$(date +%s)
for seeds in "$build"/fuzz-targets/*.seeds; do
  [ -e "$seeds" ] || continue
  target=${seeds%.seeds}
  name=$(basename "$target")
  work=$build/fuzz-work/$name
  artifacts=$build/fuzz-artifacts/$name
  rm -rf "$work" "$work.status"
  mkdir -p "$work" "$artifacts"
  dirs=""
  while IFS= read -r dir; do
    [ -d "$dir" ] && dirs="$dirs $dir"
  done <"$seeds"
  options=$(cat "$target.options" 2>/dev/null || true)
  (
    status=0
    # shellcheck disable=SC2086  # options and seed directories split on purpose
    "$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" $options "$work" $dirs </dev/null >"$work.log" 2>&1 || status=$?
    echo "$status" >"$work.status"
  ) &
  names="$names $name"
done
wait
[ -n "$names" ] || { echo "fuzz: no targets in $build/fuzz-targets"; exit 1; }

failed=""
for name in $names; do
  work=$build/fuzz-work/$name
  status=$(cat "$work.status" 2>/dev/null || echo none)
  if [ "$status" = 0 ]; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work.log")
    echo "fuzz: $name: ${seconds} s, ${runs:-?} runs, no failure"
  else
    echo "fuzz: $name FAILED (status $status); the input is in $build/fuzz-artifacts/$name/:"
    tail -n 60 "$work.log"
    failed="$failed $name"
  fi
done
echo "fuzz: $(echo $names | wc -w) targets side by side in $(($(date +%s) - started)) s"
if [ -n "$failed" ]; then
  echo "Fuzz targets that failed:$failed"
  exit 1
fi
