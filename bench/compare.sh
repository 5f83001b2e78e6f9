#!/bin/sh
# Whole builds as commands against the durable I/O floor (piblev_floor reads
# the same files and writes a file of the pack's size the way piblev does),
# and `piblev --version` against /bin/true, in paired runs; prints a table.
#
#   sh bench/compare.sh [build directory] [older piblev to compare too]
#
# PAIRS sets the pairs per row (300 by default); the chains are written in a
# new directory under TMPDIR (/tmp by default), whose disk the fsyncs reach.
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

# One row: name, goal, then the paired commands' output of A against B.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

printf '| build | levels | file bytes | piblev ms | floor ms | piblev / floor | goal |'
[ -z "$before" ] || printf ' older piblev ms | older / floor |'
printf '\n|---|---:|---:|---:|---:|---:|---|'
[ -z "$before" ] || printf -- '---:|---:|'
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
  line=$("$paired" -n "$pairs" -- "$piblev" "$first" out.86s -- "$floor" floor.86s "$size" "$@")
  case $chain in
    one | three) goal="within 1.3" ;;
    fifty) goal="within 1.5" ;;
    *) goal="none set" ;;
  esac
  # shellcheck disable=SC2086  # the three numbers split on purpose
  set -- $line
  printf '| %s | %s | %s | %s | %s | %s | %s |' "$chain" "$levels" "$size" "$1" "$2" "$3" "$goal"
  if [ -n "$before" ]; then
    # shellcheck disable=SC2046
    older=$("$paired" -n "$pairs" -- "$before" "$first" old.86s -- "$floor" floor.86s "$size" $(cat inputs))
    # shellcheck disable=SC2086
    set -- $older
    printf ' %s | %s |' "$1" "$3"
  fi
  printf '\n'
done
cd "$work"
# shellcheck disable=SC2086
set -- $("$paired" -n "$pairs" -- "$piblev" --version -- /bin/true)
printf '| --version | | | %s | %s (/bin/true) | %s | within 1.2 |' "$1" "$2" "$3"
if [ -n "$before" ]; then
  # shellcheck disable=SC2086
  set -- $("$paired" -n "$pairs" -- "$before" --version -- /bin/true)
  printf ' %s | %s |' "$1" "$3"
fi
printf '\n'
