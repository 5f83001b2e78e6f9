#!/bin/sh
# The sheets of the fifty chain (make_chains.py) beside piblev's build of it:
# `pibpack render` into an empty directory and over sheets that are already
# there, in paired runs against the build (each through a shell), and `piblev --watch --render` from
# the save of one picture to its sheets against the time to its pack; prints
# a table. With an older pibpack, it runs in the same rounds, and the
# pictures both render of the fifty and the example chain are compared pixel
# for pixel (decoded by ImageMagick's convert: the files may differ).
#
#   sh bench/sheets.sh [build directory] [older pibpack to compare too]
#
# PAIRS sets the rounds of paired runs (100), SAVES the watch's saves (20);
# the chains are written in a new directory under TMPDIR (/tmp by default).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
before=${2:-}
[ -z "$before" ] || before=$(cd "$(dirname "$before")" && pwd)/$(basename "$before")
pairs=${PAIRS:-100}
saves=${SAVES:-20}
piblev=$build/cmd/piblev
pibpack=$build/tools/pibpack/pibpack
paired=$build/bench/piblev_paired
for program in "$piblev" "$pibpack" "$paired" ${before:+"$before"}; do
  [ -x "$program" ] || { echo "$program is not built" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/piblev-sheets-XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 "$root/bench/make_chains.py" "$work"
cd "$work/fifty"
"$piblev" "$(cat first)" out.86s </dev/null >/dev/null 2>&1 || { echo "the fifty build failed" >&2; exit 1; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# Each round renders into a directory of its own, named after the process;
# the build and the renders all start through a shell.
fresh() { echo "exec \"\$0\" render out.86s -o $1/\$\$"; }
forced() { echo "exec \"\$0\" render out.86s -o $1 --force"; }
build() { echo "exec \"\$0\" $(cat first) build.86s"; }

printf '| what | pibpack ms | piblev build ms | pibpack / build | goal |'
[ -z "$before" ] || printf ' older pibpack ms | older / build | pibpack / older |'
printf '\n|---|---:|---:|---:|---|'
[ -z "$before" ] || printf -- '---:|---:|---:|'
printf '\n'
for kind in empty same; do
  if [ $kind = empty ]; then
    what="render into an empty directory"
    goal="within 10"
    set -- sh -c "$(fresh new)" "$pibpack"
    [ -z "$before" ] || set -- "$@" -- sh -c "$(fresh old)" "$before"
  else
    what="render over the same sheets (--force)"
    goal="none set"
    "$pibpack" render out.86s -o same >/dev/null
    set -- sh -c "$(forced same)" "$pibpack"
    if [ -n "$before" ]; then
      "$before" render out.86s -o same-old >/dev/null
      set -- "$@" -- sh -c "$(forced same-old)" "$before"
    fi
  fi
  # shellcheck disable=SC2046  # the numbers split on purpose
  if [ -z "$before" ]; then
    set -- $("$paired" -n "$pairs" -w 3 -- "$@" -- sh -c "$(build)" "$piblev")
    printf '| %s | %s | %s | %s | %s |\n' "$what" "$1" "$2" "$3" "$goal"
  else
    set -- $("$paired" -n "$pairs" -w 3 -- "$@" -- sh -c "$(build)" "$piblev")
    printf '| %s | %s | %s | %s | %s | %s | %s | %s |\n' "$what" "$1" "$3" "$4" "$goal" \
      "$2" "$5" "$(ratio "$1" "$2")"
  fi
done

# The watch: the pack, then the sheets, after each save of one level's look.
# shellcheck disable=SC2046  # the numbers split on purpose
set -- $(PATH="$(dirname "$pibpack"):$PATH" python3 "$root/bench/watch_sheets.py" "$piblev" . "$saves")
printf '| --watch --render: save to sheets | %s | %s (save to pack) | %s | within 2 |' "$2" "$1" "$3"
if [ -n "$before" ]; then
  # shellcheck disable=SC2046
  set -- "$2" $(PATH="$(dirname "$before"):$PATH" python3 "$root/bench/watch_sheets.py" "$piblev" . "$saves")
  printf ' %s | %s | %s |' "$3" "$4" "$(ratio "$1" "$3")"
fi
printf '\n'

[ -n "$before" ] || exit 0
# The same pictures from both, pixel for pixel.
for chain in fifty three; do
  cd "$work/$chain"
  [ -f out.86s ] || "$piblev" "$(cat first)" out.86s </dev/null >/dev/null 2>&1
  rm -rf new old
  "$pibpack" render out.86s -o new >/dev/null
  "$before" render out.86s -o old >/dev/null
  same=0 differ=0
  for file in old/*.png; do
    name=$(basename "$file")
    if [ -f "new/$name" ] && [ "$(identify -format '%w %h' "new/$name")" = "$(identify -format '%w %h' "$file")" ] &&
      [ "$(convert "new/$name" -depth 8 rgb:- | sha256sum)" = "$(convert "$file" -depth 8 rgb:- | sha256sum)" ]; then
      same=$((same + 1))
    else
      differ=$((differ + 1))
      echo "$chain: $name: the pixels differ" >&2
    fi
  done
  [ "$(find new -type f | wc -l)" = "$(find old -type f | wc -l)" ] || { echo "$chain: other files" >&2; differ=$((differ + 1)); }
  echo "$chain: $same pictures with the same pixels, $differ that differ;" \
    "$(du -sb new | cut -f1) bytes against $(du -sb old | cut -f1)"
done
