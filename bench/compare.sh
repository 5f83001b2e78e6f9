#!/bin/sh
# Whole builds as commands against the durable I/O floor (piblev_floor reads
# the same files and writes a file of the pack's size the way piblev does),
# and `piblev --version` against /bin/true, in paired runs; prints a table.
#
#   sh bench/compare.sh [build directory] [older piblev to compare too]
#
# PAIRS sets the rounds per row (300 by default); the chains are written in a
# new directory under TMPDIR (/tmp by default), whose disk the fsyncs reach.
# An older piblev runs in the same rounds as piblev and the floor, so that
# all three meet the same state of the machine.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
before=${2:-}
pairs=${PAIRS:-300}
piblev=$build/cmd/piblev
floor=$build/bench/piblev_floor
paired=$build/bench/piblev_paired
for program in "$piblev" "$floor" "$paired"; do
  [ -x "$program" ] || { echo "$program is not built" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/piblev-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 "$root/bench/make_chains.py" "$work"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

printf '| build | levels | file bytes | piblev ms | floor ms | piblev / floor |'
[ -z "$before" ] || printf ' older piblev ms | older / floor | piblev / older |'
printf '\n|---|---:|---:|---:|---:|---:|'
[ -z "$before" ] || printf -- '---:|---:|---:|'
printf '\n'
for chain in one three fifty blank; do
  dir=$work/$chain
  first=$(cat "$dir/first")
  levels=$(grep -c '\.txt$' "$dir/inputs")
  cd "$dir"
  "$piblev" "$first" out.86s </dev/null >/dev/null 2>&1 || { echo "the $chain build failed" >&2; exit 1; }
  size=$(wc -c <out.86s)
  # shellcheck disable=SC2046  # one argument per input file
  set -- $(cat inputs)
  if [ -z "$before" ]; then
    line=$("$paired" -n "$pairs" -- "$piblev" "$first" out.86s -- "$floor" floor.86s "$size" "$@")
    # shellcheck disable=SC2086  # the three numbers split on purpose
    set -- $line
    printf '| %s | %s | %s | %s | %s | %s |\n' "$chain" "$levels" "$size" "$1" "$2" "$3"
  else
    "$before" "$first" old.86s </dev/null >/dev/null 2>&1 || { echo "the older $chain build failed" >&2; exit 1; }
    line=$("$paired" -n "$pairs" -- "$piblev" "$first" out.86s -- "$before" "$first" old.86s \
      -- "$floor" floor.86s "$size" "$@")
    # shellcheck disable=SC2086  # piblev, older and floor ms, then the two ratios
    set -- $line
    printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$chain" "$levels" "$size" \
      "$1" "$3" "$4" "$2" "$5" "$(ratio "$1" "$2")"
  fi
done
cd "$work"
if [ -z "$before" ]; then
  # shellcheck disable=SC2046  # the numbers split on purpose
  set -- $("$paired" -n "$pairs" -- "$piblev" --version -- /bin/true)
  printf '| --version | | | %s | %s (/bin/true) | %s |\n' "$1" "$2" "$3"
else
  # shellcheck disable=SC2046  # the numbers split on purpose
  set -- $("$paired" -n "$pairs" -- "$piblev" --version -- "$before" --version -- /bin/true)
  printf '| --version | | | %s | %s (/bin/true) | %s | %s | %s | %s |\n' \
    "$1" "$3" "$4" "$2" "$5" "$(ratio "$1" "$2")"
fi
