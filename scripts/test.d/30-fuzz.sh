#!/bin/sh
# Builds the libFuzzer targets into build-fuzz/ and runs each for a bounded
# time on its seeds, which also replays every input that once crashed.
# PIBLEV_FUZZ_SECONDS sets the time per target (20 by default).
set -eu
cd "$(dirname "$0")/../.."
seconds=${PIBLEV_FUZZ_SECONDS:-20}
build=$(pwd)/build-fuzz

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DPIBLEV_FUZZ=ON -DPIBLEV_SANITIZE=ON -DPIBLEV_TESTS=OFF -DPIBLEV_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
failed=""
# Every target registered with piblev_fuzz_target() has a .seeds file.
for seeds in "$build"/fuzz-targets/*.seeds; do
  [ -e "$seeds" ] || continue
  target=${seeds%.seeds}
  name=$(basename "$target")
  work=$build/fuzz-work/$name
  artifacts=$build/fuzz-artifacts/$name
  rm -rf "$work"
  mkdir -p "$work" "$artifacts"
  dirs=""
  while IFS= read -r dir; do
    [ -d "$dir" ] && dirs="$dirs $dir"
  done <"$seeds"
  options=$(cat "$target.options" 2>/dev/null || true)
  log=$build/fuzz-work/$name.log
  echo "-- $name: ${seconds}s"
  # shellcheck disable=SC2086  # options and seed directories split on purpose
  if "$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" $options "$work" $dirs </dev/null >"$log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^Done' "$log" || true
  else
    echo "$name FAILED; the input is in $artifacts/:"
    tail -n 60 "$log"
    failed="$failed $name"
  fi
done
if [ -n "$failed" ]; then
  echo "Fuzz targets that failed:$failed"
  exit 1
fi
