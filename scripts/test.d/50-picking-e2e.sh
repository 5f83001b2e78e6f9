#!/bin/sh
# End-to-end picking: the real piblev in a real X window (Xvfb) driven by
# xdotool. A three-level chain whose second and third scripts have `generate`
# is placed by clicks, a misclick taken back with Backspace; answered "y" and
# Enter twice, each of those scripts must get its own level's lines (the first
# none), the doors must keep the directions the scripts give, the pack must
# equal the next build of the saved scripts, and the window must show the
# frame buffer. A level with a pick off the level picture must say so in the
# window's title and caption row, not warn of it once taken back, and warn of
# one left there, with the title showing what each position stores. Then
# Ctrl-C, on the terminal and in the window, Escape and a killed X connection
# must end a build at once and leave the output and the script alone.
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
pibpack=$root/$build/tools/pibpack/pibpack
for program in "$piblev" "$replay" "$pibpack"; do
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
printf 'lookbmp = level2-look.bmp\nhardbmp = level2-hard.bmp\ndescription = second\nflame1direction = down\nflame3start = 3\nstart2direction = left\ngenerate\nnext = three.txt\n' >two.txt
printf 'lookbmp = level1-look.bmp\nhardbmp = level2-hard.bmp\ndescription = third\nstart1direction = left\ngenerate\n' >three.txt
for script in one two three; do cp $script.txt $script.orig; done

# Frame-buffer positions of the seven picks of the second level: door, exit,
# door, exit, flames. The first two flames are placed by one double click.
set -- 10 10  40 30  100 8  130 20  160 2  160 2  233 33
# And of the third level.
third="20 12  60 36  120 10  150 24  170 5  190 8  240 30"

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
# Waits for the window of script $1 asking its first pick; the title goes
# on with what a click where the pointer is stores.
window() {
  win=$(timeout 30 xdotool search --sync --onlyvisible --name "^$1: first door \\(1 of 7\\), " |
    head -n 1) || fail "the window of $1 did not appear"
  [ -n "$win" ] || fail "the window of $1 did not appear"
}
# Waits until the window's title is $1, or starts with $1 followed by ", ".
title() {
  tries=0
  until case "$(xdotool getwindowname "$win")" in "$1" | "$1, "*) true ;; *) false ;; esac; do
    tries=$((tries + 1))
    [ "$tries" -le 100 ] || fail "the title is \"$(xdotool getwindowname "$win")\", not \"$1\""
    sleep 0.1
  done
}
# Window coordinates of frame-buffer position ($1, $2) at scale 3.
at() { echo "$(($1 * 3 + 1)) $(($2 * 3 + 1))"; }

# Waits until the window shows the picture $1 (a PPM the replay wrote), at
# its scale; the window follows the frame buffer within a frame.
shows() {
  tries=0
  until import -window "$win" -depth 8 ppm:shot.ppm 2>/dev/null &&
        python3 - "$1" shot.ppm <<'PY'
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
      cp "$1" shot.ppm "$root/$build/e2e-failure/"
      fail "the window does not show the frame buffer of $1 (pictures in $build/e2e-failure/)"
    fi
    sleep 0.1
  done
}

"$replay" one.txt replay.86s expected.ppm "$@" || fail "the replay failed"

printf 'y\ny\n' >answer
start one.txt answer out.86s
window two.txt
# A slow press, a misclick taken back, quick clicks with each button, a
# double click for two picks, then the last position.
xdotool mousemove --sync --window "$win" $(at "$1" "$2") mousedown 1
xdotool mouseup 1
xdotool mousemove --window "$win" $(at 200 40) click 1
title "two.txt: second door (3 of 7)"
xdotool key BackSpace
title "two.txt: first exit (2 of 7)"
xdotool mousemove --window "$win" $(at "$3" "$4") click 1
xdotool mousemove --window "$win" $(at "$5" "$6") click 3
xdotool mousemove --window "$win" $(at "$7" "$8") click 2
xdotool mousemove --window "$win" $(at "$9" "${10}") click --repeat 2 --delay 1 1
xdotool mousemove --window "$win" $(at "${13}" "${14}")

shows expected.ppm

# The last press: the window stays until the button is let go, so that the
# release can't go astray and make the next level's window swallow a click.
xdotool mousedown 1
sleep 0.3
# The title shows what the press stores, live.
[ "$(xdotool getwindowname "$win")" = "two.txt: third flame (7 of 7), flamex3 = 233, flamey3 = 33" ] ||
  fail "the window went away under a held button, or its title is wrong: $(xdotool getwindowname "$win")"
xdotool mouseup 1

# The third level: plain clicks, the window titled for its own script.
window three.txt
set -- $third
for pick in 1 2 3 4 5 6 7; do
  xdotool mousemove --sync --window "$win" $(at "$1" "$2") click 1
  shift 2
done
finish
[ "$status" = 0 ] || fail "the picking build ended with status $status"
[ "$(grep -o "Would you like to save theses the new values in the script file? \[Y/N\]" log |
  wc -l)" = 2 ] || fail "not asked twice"

# The lines a script gets for the positions $3...: header and 14 statements.
appended() {
  eol=$1
  shift
  printf "${eol}; The following commands have been added by the Pibbler Level creator${eol}"
  printf "startx1 = %d${eol}starty1 = %d${eol}endx1 = %d${eol}endy1 = %d${eol}" \
    $(($1 + 8)) "$2" $(($3 + 4)) $(($4 + 8))
  printf "startx2 = %d${eol}starty2 = %d${eol}endx2 = %d${eol}endy2 = %d${eol}" \
    $(($5 + 8)) "$6" $(($7 + 4)) $(($8 + 8))
  printf "flamex1 = %d${eol}flamey1 = %d${eol}flamex2 = %d${eol}flamey2 = %d${eol}" \
    "$9" "${10}" "${11}" "${12}"
  printf "flamex3 = %d${eol}flamey3 = %d${eol}" "${13}" "${14}"
}
# Each level's lines go to its own script; the first script has none.
{ cat two.orig; appended '\n' 10 10 40 30 100 8 130 20 160 2 160 2 233 33; } >two.expected
{ cat three.orig; appended '\n' $third; } >three.expected
cmp -s one.txt one.orig || fail "the first script changed: $(diff one.orig one.txt)"
for script in two three; do
  cmp -s $script.txt $script.expected ||
    fail "$script.txt did not get its lines: $(diff $script.expected $script.txt)"
done

# The doors start where the scripts say.
"$pibpack" show out.86s --level 2 | grep -q "start2direction left" ||
  fail "the second level's second door lost its direction: $("$pibpack" show out.86s --level 2)"
"$pibpack" show out.86s --level 3 | grep -q "start1direction left" ||
  fail "the third level's first door lost its direction: $("$pibpack" show out.86s --level 3)"

# The next build of the saved scripts, `generate` taken out, gives the same pack.
mkdir next
cp ./*.bmp one.txt next/
for script in two three; do grep -v '^generate$' $script.txt >next/$script.txt; done
(cd next && "$piblev" one.txt out.86s </dev/null >log 2>&1) || fail "the next build failed: $(cat next/log)"
cmp -s out.86s next/out.86s || fail "the picked pack differs from the next build of the saved scripts"

# A pick off the level picture: the window opens over the hardness picture.
# The title says so as the pointer gets there, and the caption row and the
# title while the next pick is asked; Backspace takes it back and no warning
# comes of it. A third flame left on the hardness picture is warned of at
# the script's `generate`, and counted in the last line.
printf 'lookbmp = level1-look.bmp\nhardbmp = level1-hard.bmp\nanimbmp = level1-anim.bmp\ngenerate\n' >off.txt
"$replay" off.txt replay.86s expected-off.ppm 20 120  40 30 || fail "the replay of off.txt failed"
printf 'n\n' >no
start off.txt no off.86s
window off.txt
xdotool mousemove --sync --window "$win" $(at 20 120)
title "off.txt: first door (1 of 7), startx1 = 28, starty1 = 120, off the picture"
xdotool click 1
xdotool mousemove --sync --window "$win" $(at 40 30)
title "off.txt: first exit (2 of 7), endx1 = 44, endy1 = 38; the first door is off the picture: Backspace takes it back"
shows expected-off.ppm
xdotool key BackSpace
title "off.txt: first door (1 of 7), startx1 = 48, starty1 = 30"
set -- 10 10  40 30  100 8  130 20  160 2  190 12  233 120
for pick in 1 2 3 4 5 6 7; do
  xdotool mousemove --sync --window "$win" $(at "$1" "$2") click 1
  shift 2
done
finish
[ "$status" = 0 ] || fail "the build with a pick off the picture ended with status $status"
[ "$(grep -c 'warning: ' log)" = 1 ] || fail "not one warning for the picks off the picture"
grep -qxF "off.txt:4:1: warning: the third flame is off the level picture (its 8 x 16 box at column 233, row 120); it is stored as flamex3 = 233, flamey3 = 120" log ||
  fail "the third flame off the picture was not warned of"
grep -q '^piblev: wrote "off.86s": .*; 1 warning$' log || fail "the last line does not count the warning"

# Ctrl-C on the terminal, in the window, Escape, and a killed X connection:
# the build ends at once.
for how in signal key escape xkill; do
  { printf 'animbmp = level1-anim.bmp\n'; grep -v '^next' two.orig; } >stop.txt
  cp stop.txt stop.orig
  printf 'old' >kept.86s
  start stop.txt answer kept.86s
  window stop.txt
  xdotool mousemove --sync --window "$win" $(at 50 50)
  case $how in
    signal) kill -INT "$piblev_pid" ;;
    key) xdotool key ctrl+c ;;
    escape) xdotool key Escape ;;
    xkill) xdotool windowkill "$win" ;;
  esac
  finish
  [ "$status" != 0 ] || fail "$how: status 0"
  case $how in
    signal | key) message="Interrupted while placing the positions of \"stop.txt\"; nothing was written" ;;
    escape) message="Escape was pressed before the positions of \"stop.txt\" were placed; nothing was written" ;;
    xkill) message= ;;
  esac
  [ -z "$message" ] || grep -qF "Error : $message" log || fail "$how: no message"
  [ "$(cat kept.86s)" = old ] || fail "$how: the output changed"
  cmp -s stop.txt stop.orig || fail "$how: the script changed"
  [ -z "$(ls kept.86s.* 2>/dev/null)" ] || fail "$how: a temporary file was left"
done

echo "picking end-to-end: ok"
