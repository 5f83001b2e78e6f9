#!/bin/sh
# The output's system calls made to fail with strace's fault injection, and a
# build without /proc (a mount namespace that hides it): each failure is told
# as what it is, with status 1, and the output is either as it was or the
# whole new pack, never anything else; no temporary file is left behind.
#
#   sh scripts/test.d/41-output-faults.sh [build directory]
set -eu
cd "$(dirname "$0")/../.."
build=${1:-build}
piblev=$(cd "$build" && pwd)/cmd/piblev
command -v strace >/dev/null || { echo "FAIL: strace is missing (scripts/setup --tests installs it)"; exit 1; }
[ -x "$piblev" ] || { echo "FAIL: $piblev is not built"; exit 1; }

work=$(mktemp -d /tmp/piblev-faults-XXXXXX)
trap 'rm -rf "$work"' EXIT
dir=$work/dir
mkdir "$dir"
cp examples/*.txt examples/*.bmp "$dir/"
# The files in the case directory but the output, one a line.
others() { find "$dir" -mindepth 1 -maxdepth 1 ! -name out.86s -printf '%f\n' | LC_ALL=C sort; }
inputs=$(others)
(cd "$dir" && "$piblev" level1.txt ../reference.86s >/dev/null 2>&1) || { echo "FAIL: the examples don't build"; exit 1; }
reference=$work/reference.86s

failures=0
cases=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# run_case NAME STATUS OUTPUT WANTED: runs the command after WANTED in the
# examples' directory $dir (an earlier pack at out.86s) and checks its status, that
# out.86s is OUTPUT (old: as before; new: the reference pack), that standard
# error (strace's lines aside) is WANTED and that no other file is left.
run_case() {
  name=$1 status=$2 output=$3 wanted=$4
  shift 4
  cases=$((cases + 1))
  printf 'an earlier pack' >"$dir/out.86s"
  got=0
  (cd "$dir" && exec "$@" </dev/null >"$work/stdout" 2>"$work/stderr") || got=$?
  [ "$got" = "$status" ] || fail "$name: status $got, not $status: $(tail -n 3 "$work/stderr")"
  if [ "$output" = old ]; then
    [ "$(cat "$dir/out.86s")" = "an earlier pack" ] || fail "$name: the earlier pack was changed"
  else
    cmp -s "$dir/out.86s" "$reference" || fail "$name: out.86s is not the new pack"
  fi
  grep -v '^strace: ' "$work/stderr" >"$work/errors" || true
  [ "$(cat "$work/errors")" = "$wanted" ] ||
    fail "$name: standard error is not
$wanted
but
$(cat "$work/errors")"
  left=$(others)
  [ "$left" = "$inputs" ] || fail "$name: files left: $(printf '%s\n' "$left" | grep -vxF "$inputs" | tr '\n' ' ')"
}

summary='piblev: wrote "out.86s": 3 levels, 7658 bytes, with room for 25184 more bytes in the pack; 0 warnings'
run_case "a build" 0 new "$summary" "$piblev" level1.txt out.86s

# The first fsync is the pack's own, the second its directory's after the rename.
run_case "the pack's sync fails" 1 old 'Error : Can'"'"'t write "out.86s": Input/output error
piblev: nothing written to "out.86s": writing it failed (0 warnings)' \
  strace -o /dev/null -e trace=fsync -e inject=fsync:error=EIO:when=1 "$piblev" level1.txt out.86s
run_case "the directory's sync fails" 1 new 'Error : Can'"'"'t sync the directory of "out.86s" after putting the new pack in place: Input/output error
piblev: wrote "out.86s", but not durably: its directory can'"'"'t be synced, so a power cut may undo it (0 warnings)' \
  strace -o /dev/null -e trace=fsync -e inject=fsync:error=EIO:when=2 "$piblev" level1.txt out.86s
# The loader reads the libraries with pread too: the build's own come after the pack's sync.
(cd "$dir" && strace -o "$work/trace" -e trace=pread64,fsync "$piblev" level1.txt out.86s >/dev/null 2>&1) || true
first=$(awk '/^fsync/ { print n + 1; exit } /^pread64/ { n++ }' "$work/trace")
run_case "the read back fails" 1 old 'Error : Can'"'"'t read "out.86s" back to confirm the checksum: Input/output error
piblev: nothing written to "out.86s": it can'"'"'t be read back to confirm its checksum (0 warnings)' \
  strace -o /dev/null -e trace=pread64 -e inject=pread64:error=EIO:when="$first+" "$piblev" level1.txt out.86s
run_case "the rename fails" 1 old 'Error : Can'"'"'t put the new pack in place of "out.86s": Input/output error
piblev: nothing written to "out.86s": it can'"'"'t be put in place (0 warnings)' \
  strace -o /dev/null -e trace=rename,renameat,renameat2 -e inject=rename,renameat,renameat2:error=EIO \
  "$piblev" level1.txt out.86s

# No /proc: the unnamed file could never be linked; the pack takes the hidden name.
# shellcheck disable=SC2016  # $0 is the inner shell's: the program
if unshare -m sh -c 'mount -t tmpfs none /proc' 2>/dev/null; then
  run_case "no /proc" 0 new "$summary" unshare -m sh -c 'mount -t tmpfs none /proc && exec "$0" level1.txt out.86s' "$piblev"
  rm -f "$dir/out.86s"
  cases=$((cases + 1))
  (cd "$dir" && unshare -m sh -c 'mount -t tmpfs none /proc && exec "$0" level1.txt new.86s' "$piblev" \
    >/dev/null 2>&1) || fail "no /proc, a new output: status $?"
  cmp -s "$dir/new.86s" "$reference" || fail "no /proc, a new output: new.86s is not the pack"
  rm -f "$dir/new.86s"
else
  echo "output faults: skipped the builds without /proc (no mount namespace here)"
fi

[ "$failures" = 0 ] || { echo "output faults: $failures of $cases cases failed"; exit 1; }
echo "output faults: $cases cases, ok"
