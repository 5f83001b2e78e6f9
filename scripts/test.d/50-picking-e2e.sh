#!/bin/sh
# End-to-end picking: the real piblev in a real X window (Xvfb) driven by
# xdotool. A two-level chain whose second script has `generate` is placed by
# clicks; the pack must equal a batch build with those positions written in,
# the first script must get the appended lines, and the window must show the
# frame buffer. Then Ctrl-C, on the terminal and in the window, and a killed
# X connection must end a build at once and leave the output and the script alone.
#
#   sh scripts/test.d/50-picking-e2e.sh [build directory]
set -eu
cd "$(dirname "$0")/../.."
root=$(pwd)
build=${1:-build}
piblev=$root/$build/cmd/piblev
replay=$root/$build/tests/piblev_replay
for tool in Xvfb xdotool import python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup installs it)"; exit 1; }
done
for program in "$piblev" "$replay"; do
  [ -x "$program" ] || { echo "FAIL: $program is not built"; exit 1; }
done

work=$(mktemp -d /tmp/piblev-e2e-XXXXXX)
xvfb_pid=
piblev_pid=
cleanup() {
  [ -z "$piblev_pid" ] || kill "$piblev_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || wait "$xvfb_pid" 2>/dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
  echo "FAIL: $*"
  [ ! -f "$work/log" ] || { echo "--- piblev said:"; cat "$work/log"; }
  exit 1
}

# Xvfb picks a free display itself and names it once it is ready.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
tries=0
until [ -s "$work/display" ]; do
  tries=$((tries + 1))
  [ "$tries" -le 100 ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb ended: $(cat "$work/xvfb.log")"
  sleep 0.1
done
DISPLAY=:$(cat "$work/display")
export DISPLAY
unset SDL_VIDEODRIVER
# For sanitizer builds; other builds ignore it.
LSAN_OPTIONS=suppressions=$root/tests/lsan-suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}
export LSAN_OPTIONS

cp examples/level1-look.bmp examples/level1-hard.bmp examples/level1-anim.bmp \
   examples/level2-look.bmp examples/level2-hard.bmp "$work/"
cd "$work"
printf 'name = E2E\r\nlookbmp = level1-look.bmp\r\nhardbmp = level1-hard.bmp\r\nanimbmp = level1-anim.bmp\r\ndescription = first\r\nnext = two.txt\r\n' >one.txt
second='lookbmp = level2-look.bmp
hardbmp = level2-hard.bmp
description = second
flame1direction = down
flame3start = 3
'
printf '%sgenerate\n' "$second" >two.txt
cp one.txt one.orig
cp two.txt two.orig

# Frame-buffer positions of the seven picks: door, exit, door, exit, flames.
# The first two flames are placed by one double click.
set -- 10 10  40 30  100 8  130 20  160 2  160 2  233 33

# Starts piblev on `one.txt` (or $1) in the background, stdin from $2.
start() {
  : >log
  (exec "$piblev" "$1" "$3" <"$2" >log 2>&1) &
  piblev_pid=$!
}
# Waits for piblev to end; its status in $status.
finish() {
  tries=0
  while kill -0 "$piblev_pid" 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -le 200 ] || fail "piblev did not end"
    sleep 0.1
  done
  status=0
  wait "$piblev_pid" || status=$?
  piblev_pid=
}
window() {
  win=$(timeout 30 xdotool search --sync --onlyvisible --name '^piblev - ' | head -n 1) ||
    fail "the window did not appear"
  [ -n "$win" ] || fail "the window did not appear"
}
# Window coordinates of frame-buffer position ($1, $2) at scale 3.
at() { echo "$(($1 * 3 + 1)) $(($2 * 3 + 1))"; }

"$replay" one.txt replay.86s expected.ppm "$@" || fail "the replay failed"

printf 'y\n' >answer
start one.txt answer out.86s
window
case "$(xdotool getwindowname "$win")" in
  *two.txt*) ;;
  *) fail "the title names no script: $(xdotool getwindowname "$win")" ;;
esac
# A slow press, quick clicks with each button, a double click for two picks,
# then the last position.
xdotool mousemove --sync --window "$win" $(at "$1" "$2") mousedown 1
xdotool mouseup 1
xdotool mousemove --window "$win" $(at "$3" "$4") click 1
xdotool mousemove --window "$win" $(at "$5" "$6") click 3
xdotool mousemove --window "$win" $(at "$7" "$8") click 2
xdotool mousemove --window "$win" $(at "$9" "${10}") click --repeat 2 --delay 1 1
xdotool mousemove --window "$win" $(at "${13}" "${14}")

# The window follows the frame buffer within a frame; give it a few.
tries=0
until import -window "$win" -depth 8 ppm:shot.ppm 2>/dev/null &&
      python3 - expected.ppm shot.ppm <<'PY'
import sys

def read(path):
    data = open(path, "rb").read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    assert fields[0] == b"P6" and fields[3] == b"255", fields
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[pos + 1:pos + 1 + 3 * w * h]

ew, eh, expected = read(sys.argv[1])
sw, sh, shot = read(sys.argv[2])
scale = min(sw // ew, sh // eh)
left, top = (sw - ew * scale) // 2, (sh - eh * scale) // 2
for y in range(eh):
    row = expected[3 * ew * y:3 * ew * (y + 1)]
    wide = b"".join(row[3 * x:3 * x + 3] * scale for x in range(ew))
    for dy in range(scale):
        start = 3 * (sw * (top + y * scale + dy) + left)
        if shot[start:start + len(wide)] != wide:
            sys.exit(1)
PY
do
  tries=$((tries + 1))
  if [ "$tries" -gt 200 ]; then
    mkdir -p "$root/$build/e2e-failure"
    cp expected.ppm shot.ppm "$root/$build/e2e-failure/"
    fail "the window does not show the frame buffer (pictures in $build/e2e-failure/)"
  fi
  sleep 0.1
done

xdotool click 1
finish
[ "$status" = 0 ] || fail "the picking build ended with status $status"
grep -q "Would you like to save theses the new values in the script file? \[Y/N\]" log ||
  fail "no question"

# The first script gets the lines, in its own CR LF line ending.
{
  cat one.orig
  printf '\r\n; The following commands have been added by the Pibbler Level creator\r\n'
  printf 'startx1 = %d\r\nstarty1 = %d\r\nendx1 = %d\r\nendy1 = %d\r\n' \
    $(($1 + 8)) "$2" $(($3 + 4)) $(($4 + 8))
  printf 'startx2 = %d\r\nstarty2 = %d\r\nendx2 = %d\r\nendy2 = %d\r\n' \
    $(($5 + 8)) "$6" $(($7 + 4)) $(($8 + 8))
  printf 'flamex1 = %d\r\nflamey1 = %d\r\nflamex2 = %d\r\nflamey2 = %d\r\nflamex3 = %d\r\nflamey3 = %d\r\n' \
    "$9" "${10}" "${11}" "${12}" "${13}" "${14}"
} >one.expected
cmp -s one.txt one.expected || fail "the first script did not get the expected lines: $(diff one.expected one.txt)"
cmp -s two.txt two.orig || fail "the second script changed"

# The same chain built in batch, the positions written into the second script.
mkdir batch
cp one.orig batch/one.txt
cp ./*.bmp batch/
{
  printf '%s' "$second"
  printf 'startx1 = %d\nstarty1 = %d\nendx1 = %d\nendy1 = %d\n' $(($1 + 8)) "$2" $(($3 + 4)) $(($4 + 8))
  printf 'startx2 = %d\nstarty2 = %d\nendx2 = %d\nendy2 = %d\n' $(($5 + 8)) "$6" $(($7 + 4)) $(($8 + 8))
  printf 'flamex1 = %d\nflamey1 = %d\nflamex2 = %d\nflamey2 = %d\nflamex3 = %d\nflamey3 = %d\n' \
    "$9" "${10}" "${11}" "${12}" "${13}" "${14}"
} >batch/two.txt
(cd batch && "$piblev" one.txt out.86s </dev/null >log 2>&1) || fail "the batch build failed: $(cat batch/log)"
cmp -s out.86s batch/out.86s || fail "the picked pack differs from the batch build"

# Ctrl-C on the terminal, in the window, and a killed X connection: the
# build ends at once.
for how in signal key xkill; do
  { printf 'animbmp = level1-anim.bmp\n'; cat two.orig; } >three.txt
  cp three.txt three.orig
  printf 'old' >kept.86s
  start three.txt answer kept.86s
  window
  xdotool mousemove --sync --window "$win" $(at 50 50)
  case $how in
    signal) kill -INT "$piblev_pid" ;;
    key) xdotool key ctrl+c ;;
    xkill) xdotool windowkill "$win" ;;
  esac
  finish
  [ "$status" != 0 ] || fail "$how: status 0"
  [ "$how" = xkill ] ||
    grep -q "^Error : Interrupted while placing the positions of \"three.txt\"" log ||
    fail "$how: no message"
  [ "$(cat kept.86s)" = old ] || fail "$how: the output changed"
  cmp -s three.txt three.orig || fail "$how: the script changed"
  [ -z "$(ls kept.86s.* 2>/dev/null)" ] || fail "$how: a temporary file was left"
done

echo "picking end-to-end: ok"
