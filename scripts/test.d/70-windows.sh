#!/bin/sh
# The Windows programs under wine, against the Linux build: cross-builds
# build-windows/ (piblev.exe, pibpack.exe, the unit tests and the release zip),
# runs the unit tests that start no processes, then runs every whole-run case
# below with piblev.exe and with build/cmd/piblev in twin directories and
# compares the status, both console streams and every file's bytes. Cases whose
# reason line comes from the system's own words compare it with the Windows text.
# Then picking in the Win32 window under Xvfb, and pibpack.exe's commands.
#
#   sh scripts/test.d/70-windows.sh [build directory]
set -eu
cd "$(dirname "$0")/../.."
root=$(pwd)
build=${1:-build}
piblev=$root/$build/cmd/piblev
pibpack=$root/$build/tools/pibpack/pibpack
for tool in wine x86_64-w64-mingw32-g++-posix python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup --tests installs it)"; exit 1; }
done
[ -x "$piblev" ] || { echo "FAIL: $piblev is not built"; exit 1; }

work=$(mktemp -d /tmp/piblev-windows-XXXXXX)
xvfb_pid=
piblev_pid=
cleanup() {
  [ -z "$piblev_pid" ] || kill "$piblev_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A prefix of its own, made once; the server stays up for all the runs.
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
started=$(date +%s)
mkdir "$WINEPREFIX"
wineserver -p 60
wineboot -i >/dev/null 2>&1 || { echo "FAIL: wine can't make its prefix"; exit 1; }
echo "windows: wine prefix made in $(($(date +%s) - started)) s"

started=$(date +%s)
scripts/build-windows --tests >"$work/build.log" 2>&1 ||
  { echo "FAIL: the Windows build failed"; cat "$work/build.log"; exit 1; }
winbuild=$root/build-windows
echo "windows: built in $(($(date +%s) - started)) s"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# ---- unit tests ----------------------------------------------------------
for tests in "$winbuild/tests/piblev_unit_tests.exe"; do
  if [ ! -f "$tests" ]; then
    fail "$tests is not built"
  elif ! (cd "$work" && wine "$tests" --gtest_brief=1 >"$work/unit.log" 2>&1); then
    cat "$work/unit.log"
    fail "$(basename "$tests") under wine"
  else
    echo "windows: $(basename "$tests"): $(grep -o '[0-9]* tests\? from [0-9]* test suites\? ran' "$work/unit.log" | head -n 1), passed"
  fi
done

# ---- whole runs ----------------------------------------------------------
# A level's pictures and two scripts, the set-up every case starts from.
python3 - "$work/base" <<'PY'
import os, struct, sys
base = sys.argv[1]
os.makedirs(base)
def bmp(name, width, height, pixel):
    rows = b""
    for y in range(height - 1, -1, -1):
        rows += bytes((pixel(x, y) & 15) << 4 | (pixel(x + 1, y) & 15) for x in range(0, width, 2))
    head = b"BM" + struct.pack("<IIIIiiHHIIiiII", 118 + len(rows), 0, 118, 40, width, height, 1, 4,
                               0, len(rows), 2835, 2835, 16, 0)
    head += b"".join(struct.pack("<I", i * 0x111111) for i in range(16))
    open(os.path.join(base, name), "wb").write(head + rows)
bmp("look.bmp", 256, 52, lambda x, y: 0 if (x * 7 + y * 13) % 5 == 0 else (15 if (x ^ y) % 3 else 8))
bmp("hard.bmp", 256, 52, lambda x, y: 0 if (x + 2 * y) % 7 < 3 else 15)
bmp("strip.bmp", 72, 8, lambda x, y: 0 if (x + y) % 3 == 0 else 7)
# Every byte value in the pixel data, CR, LF and Ctrl-Z among them, which a
# file read as text would turn or end.
bmp("bytes.bmp", 256, 52, lambda x, y: ((y * 128 + x // 2) % 256) >> (0 if x % 2 else 4))
open(os.path.join(base, "one.txt"), "wb").write(
    b"name = WINE\r\nlookbmp = look.bmp\r\nhardbmp = hard.bmp\r\nanimbmp = strip.bmp\r\n"
    b"description = first\r\nnext = two.txt\r\n")
open(os.path.join(base, "two.txt"), "wb").write(
    b"lookbmp = bytes.bmp\nhardbmp = bytes.bmp\ndescription = second\x1a\nflame1start = 3\n")
PY
cp examples/*.txt examples/*.bmp "$work/base/"

# run_case NAME STDERR SETUP ARGS...: STDERR is "same", or a pattern
# (grep -E) for the first line of the Windows build's standard error where it
# gives the system's own words, which differ between Windows and wine; the
# lines after it are Linux's. SETUP runs in the case's directory first.
case_count=0
run_case() {
  name=$1 errors=$2 setup=$3
  shift 3
  case_count=$((case_count + 1))
  for side in linux windows; do
    dir=$work/$name/$side
    mkdir -p "$dir"
    cp -r "$work/base/." "$dir/"
    (cd "$dir" && eval "$setup")
    status=0
    if [ "$side" = linux ]; then
      (cd "$dir" && exec "$piblev" "$@" </dev/null >../$side.out 2>../$side.err) || status=$?
    else
      (cd "$dir" && exec wine "$winbuild/cmd/piblev.exe" "$@" </dev/null >../$side.out 2>../$side.err) ||
        status=$?
    fi
    echo "$status" >"$work/$name/$side.status"
    (cd "$dir" && find . -type f | LC_ALL=C sort | xargs sha256sum) >"$work/$name/$side.files"
  done
  # Lines naming the directory a file was looked for in: each side's own name
  # of its directory becomes DIR.
  python3 - "$work/$name" "$(winepath -w "$work/$name/windows" 2>/dev/null)" <<'PY'
import sys
base, windows = sys.argv[1], sys.argv[2]
for side, directory in (("linux", base + "/linux"), ("windows", windows)):
    with open(f"{base}/{side}.err", "rb") as file:
        text = file.read()
    if directory:
        text = text.replace(directory.encode(), b"DIR")
    with open(f"{base}/{side}.err", "wb") as file:
        file.write(text)
PY
  cd "$work/$name"
  cmp -s linux.status windows.status ||
    fail "$name: status $(cat linux.status) on Linux, $(cat windows.status) on Windows"
  cmp -s linux.out windows.out || fail "$name: standard output differs: $(diff linux.out windows.out | head -n 6)"
  if [ "$errors" = same ]; then
    cmp -s linux.err windows.err || fail "$name: standard error differs: $(diff linux.err windows.err | head -n 6)"
  else
    head -n 1 windows.err | grep -Eqx "$errors" &&
      [ "$(tail -n +2 windows.err)" = "$(tail -n +2 linux.err)" ] ||
      fail "$name: standard error on Windows: $(cat windows.err)"
  fi
  cmp -s linux.files windows.files || fail "$name: the files differ: $(diff linux.files windows.files | head -n 6)"
  cd "$root"
}

run_case examples same "" level1.txt pack.86s
run_case chain-of-two same "" one.txt pack.86s
run_case rebuild-over-output same "printf 'an earlier pack' >pack.86s" one.txt pack.86s
run_case rebuild-twice same "'$piblev' level1.txt pack.86s >/dev/null 2>&1" level1.txt pack.86s
run_case loop-in-chain same "printf 'lookbmp = look.bmp\nhardbmp = hard.bmp\nnext = one.txt\n' >two.txt" \
  one.txt pack.86s
run_case chain-names-itself same "printf 'lookbmp = look.bmp\nnext = ./one.txt\n' >one.txt" one.txt pack.86s
run_case next-names-output same "printf 'x' >pack.86s; printf 'next = pack.86s\n' >>two.txt" one.txt pack.86s
run_case first-script-is-output same "cp one.txt pack.86s" pack.86s pack.86s
run_case missing-script same "" nope.txt pack.86s
run_case missing-next same "printf 'next = nope.txt\n' >>two.txt" one.txt pack.86s
run_case directory-as-script same "mkdir levels" levels pack.86s
run_case directory-as-output same "mkdir pack.86s" one.txt pack.86s
run_case output-in-missing-directory "Error : (The system cannot find the path specified|Path not found)" \
  "" one.txt no/such/pack.86s
run_case only-the-script same "" one.txt
run_case empty-output-name same "" one.txt ""
run_case missing-bitmap same "printf 'lookbmp = gone.bmp\n' >>two.txt" one.txt pack.86s
run_case empty-bitmap same ": >empty.bmp; printf 'hardbmp = empty.bmp\n' >>two.txt" one.txt pack.86s
run_case one-byte-bitmap same "printf 'B' >one.bmp; printf 'animbmp = one.bmp\n' >>one.txt" one.txt pack.86s
run_case bad-statement same "printf 'climber 3 = =\n' >>one.txt" one.txt pack.86s
run_case script-name-of-80 same "cp one.txt s$(printf '%075d' 0).txt" "s$(printf '%075d' 0).txt" pack.86s
run_case script-name-of-79 same "cp one.txt $(printf '%075d' 0).txt" "$(printf '%075d' 0).txt" pack.86s
run_case utf8-names same "mv one.txt été.txt; mv look.bmp üsé.bmp; sed -i 's/look.bmp/üsé.bmp/' été.txt" \
  été.txt paquet-ø.86s
run_case output-in-subdirectory same "mkdir packs" one.txt packs/pack.86s
# A killed build's temporary file: the next build of the output removes it.
run_case killed-build-left-its-file same "printf 'an earlier pack' >pack.86s; printf 'half a pack' >.piblev-pack.86s.tmp" \
  one.txt pack.86s
run_case killed-build-left-its-file-new-output same "printf 'half a pack' >.piblev-pack.86s.tmp" one.txt pack.86s
for name in killed-build-left-its-file killed-build-left-its-file-new-output; do
  [ ! -e "$work/$name/windows/.piblev-pack.86s.tmp" ] || fail "$name: the file is still there"
done
# Pictures read by colour, by the same decoder on both.
pictures=$root/tests/fixtures/pictures
run_case pictures-by-colour same "cp '$pictures'/im-png-interlaced-look.png \
  '$pictures'/pil-png-i16-hard.png '$pictures'/im-png64-alpha-anim.png \
  '$pictures'/im-bmp8-rle8-v5-look.bmp .
  printf '%s\n' 'lookbmp = im-png-interlaced-look.png' 'hardbmp = pil-png-i16-hard.png' \
    'animbmp = im-png64-alpha-anim.png' 'next = two.txt' >one.txt
  printf '%s\n' 'lookbmp = im-bmp8-rle8-v5-look.bmp' 'hardbmp = hard.bmp' >two.txt" one.txt pack.86s
run_case picture-of-wrong-size same "cp '$pictures'/pil-png-rgb-anim.png wrong.png
  printf '%s\n' 'lookbmp = wrong.png' >>two.txt" one.txt pack.86s
# Messages about mistakes: a byte-order mark, hexadecimal, a name beside its
# script, an option that needs another.
run_case byte-order-mark same "printf '\\357\\273\\277totin = 0x10\\nflame_1 = 2\\n' >bom.txt
  cat one.txt >>bom.txt" bom.txt pack.86s
run_case name-beside-its-script same "mkdir levels; mv look.bmp levels/; cp two.txt levels/
  sed 's/two.txt/levels\\/two.txt/' one.txt >levels/one.txt" levels/one.txt pack.86s
run_case render-without-watch same "" --render sheets one.txt pack.86s
# PNG files that readers have told apart: a gamma, 16-bit samples, interlacing,
# transparency; then damaged ones, and a bomb of 1 MB that inflates to 1 GiB.
run_case png-stored-samples same "cp '$pictures'/png-*.png .
  printf 'lookbmp = %s\nhardbmp = %s\nanimbmp = strip.bmp\nnext = %s\n' \
    png-grey8-gamma10.png png-grey16-gamma10.png two.txt >one.txt
  printf 'lookbmp = %s\nhardbmp = %s\nanimbmp = strip.bmp\nnext = %s\n' \
    png-grey8-gamma22.png png-grey16-gamma22.png three.txt >two.txt
  printf 'lookbmp = %s\nhardbmp = %s\nanimbmp = strip.bmp\n' \
    png-palette2-trns.png png-rgb8-trns.png >three.txt" one.txt pack.86s
run_case png-interlaced-16-bit same "cp '$pictures'/png-grey16-interlaced.png .
  printf '%s\n' 'lookbmp = png-grey16-interlaced.png' >>two.txt" one.txt pack.86s
run_case png-without-iend same "cp '$pictures'/png-no-iend.png .
  printf '%s\n' 'lookbmp = png-no-iend.png' >>two.txt" one.txt pack.86s
run_case png-idat-crc same "cp '$pictures'/png-idat-crc.png .
  printf '%s\n' 'hardbmp = png-idat-crc.png' >>two.txt" one.txt pack.86s
python3 - "$work/bomb.png" <<'PY'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
deflate = zlib.compressobj(9)
data = b"".join(deflate.compress(bytes(1 << 20)) for _ in range(1024)) + deflate.flush()
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 256, 52, 8, 0, 0, 0, 0))
                             + chunk(b"IDAT", data) + chunk(b"IEND", b""))
PY
run_case png-bomb same "cp '$work/bomb.png' .
  printf '%s\n' 'lookbmp = bomb.png' >>two.txt" one.txt pack.86s
echo "windows: $case_count whole-run cases compared"

# Windows' own: the names of devices, in any folder, are no files a pack can replace.
mkdir -p "$work/device/sub" && cp -r "$work/base/." "$work/device/"
for output in NUL CON PRN AUX LPT1 COM1 con.86s sub/lpt1; do
  device=$(printf '%s' "$output" | sed 's|.*/||; s|\..*||')
  status=0
  (cd "$work/device" && wine "$winbuild/cmd/piblev.exe" one.txt "$output" </dev/null >out 2>err) || status=$?
  [ "$status" = 1 ] || fail "$output: status $status"
  printf "File can't be created : %s\n" "$output" | cmp -s - "$work/device/out" ||
    fail "$output: $(cat "$work/device/out")"
  printf '%s\n' "Error : It names the device $device, not a file: Windows keeps that name for the device in every folder" \
    "piblev: nothing written to \"$output\": it can't be created (0 warnings)" | cmp -s - "$work/device/err" ||
    fail "$output: $(cat "$work/device/err")"
done

# ---- pibpack.exe ---------------------------------------------------------
pack=$work/examples/windows/pack.86s
for command in "info" "show --level 2" "show --json" "verify"; do
  # shellcheck disable=SC2086  # the command's words
  linux=$("$pibpack" $command "$pack" 2>&1; echo "status $?")
  # shellcheck disable=SC2086
  windows=$(cd "$work" && wine "$winbuild/tools/pibpack/pibpack.exe" $command "$pack" 2>&1; echo "status $?")
  [ "$linux" = "$windows" ] || fail "pibpack $command differs: $(printf '%s\n' "$linux" | head -n 3) / $(printf '%s\n' "$windows" | head -n 3)"
done
for command in extract render; do
  mkdir -p "$work/$command/linux" "$work/$command/windows"
  "$pibpack" "$command" "$pack" -o "$work/$command/linux" >"$work/$command/linux.out" 2>&1 ||
    fail "pibpack $command failed on Linux"
  (cd "$work" && wine "$winbuild/tools/pibpack/pibpack.exe" "$command" "$pack" -o "$command/windows" \
    >"$work/$command/windows.out" 2>&1) || fail "pibpack.exe $command failed: $(cat "$work/$command/windows.out")"
done
(cd "$work/extract/linux" && find . -type f | LC_ALL=C sort | xargs sha256sum) >"$work/extract/linux.files"
(cd "$work/extract/windows" && find . -type f | LC_ALL=C sort | xargs sha256sum) >"$work/extract/windows.files"
cmp -s "$work/extract/linux.files" "$work/extract/windows.files" ||
  fail "pibpack extract: the files differ: $(diff "$work/extract/linux.files" "$work/extract/windows.files" | head -n 6)"
# The PNG files may be compressed by another build of zlib: the pictures must be equal.
python3 - "$work/render/linux" "$work/render/windows" <<'PY' || fail "pibpack render: the pictures differ"
import os, subprocess, sys
linux, windows = sys.argv[1], sys.argv[2]
names = sorted(os.listdir(linux))
assert names == sorted(os.listdir(windows)), (names, sorted(os.listdir(windows)))
for name in names:
    pixels = [subprocess.run(["convert", os.path.join(d, name), "rgb:-"], check=True,
                             capture_output=True).stdout for d in (linux, windows)]
    assert pixels[0] == pixels[1] and pixels[0], name
PY
echo "windows: pibpack.exe info, show, verify, extract and render compared"

# pibpack.exe render at the largest scale of fifty levels (bench/make_chains.py)
# draws its sheets and overview a band at a time: its peak working set and
# private bytes, as Windows counts them, stay under 64 MB.
python3 bench/make_chains.py "$work/chains" >/dev/null
(cd "$work/chains/fifty" && "$piblev" "$(cat first)" fifty.86s </dev/null >/dev/null 2>&1) ||
  fail "the fifty levels can't be built"
# The helper prints the two counts in kB after the render's own lines.
if ! (cd "$work/chains/fifty" && wine "$winbuild/tools/pibpack/peak_memory.exe" \
  "$winbuild/tools/pibpack/pibpack.exe" render fifty.86s -o sheets --scale 16 >"$work/peak.out" 2>"$work/peak.err"); then
  fail "pibpack.exe render --scale 16 of fifty levels: $(cat "$work/peak.err")"
else
  # shellcheck disable=SC2046  # the numbers split on purpose
  set -- $(tail -n 1 "$work/peak.out" | tr -d '\r')
  case "${1:-}${2:-x}" in
    *[!0-9]*) fail "pibpack.exe render --scale 16 of fifty levels: no counts: $(tail -n 1 "$work/peak.out")" ;;
    *)
      if [ "$(ls "$work/chains/fifty/sheets" | wc -l)" != 201 ]; then
        fail "pibpack.exe render --scale 16 of fifty levels: not every picture was written"
      elif [ "$1" -le 0 ] || [ "$1" -ge 65536 ] || [ "$2" -ge 65536 ]; then
        fail "pibpack.exe render --scale 16 of fifty levels: peak working set $1 kB, private $2 kB"
      else
        echo "windows: pibpack.exe render --scale 16 of fifty levels peaks at $1 kB working set, $2 kB private"
      fi
      ;;
  esac
fi

# ---- the release zip -----------------------------------------------------
# The Windows readme first, with CR LF line ends, and every file it names in
# the zip; the three manual pages as text, as man shows them, naming the
# program piblev and no path of the build machine; the programs, the pack
# format, the README and the example levels.
zip=$(ls "$winbuild"/piblev-*-windows.zip 2>/dev/null | head -n 1)
if [ -z "$zip" ]; then
  fail "no release zip in build-windows/"
else
  python3 - "$zip" <<'PY' || fail "the release zip"
import re, sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
names = [info.filename for info in archive.infolist() if not info.filename.endswith("/")]
top = names[0].split("/")[0]
problems = []
def need(ok, what):
    if not ok:
        problems.append(what)
files = {name[len(top) + 1:] for name in names}
def text(name):
    return archive.read(f"{top}/{name}").decode("ascii") if name in files else ""

need(names[0] == f"{top}/README.txt", f"the first file is {names[0]}, not README.txt")
for needed in ["piblev.exe", "pibpack.exe", "README.txt", "README.md", "LICENSE", "manual/piblev.txt",
               "manual/pibpack.txt", "manual/piblev-script.txt", "manual/format.md",
               "examples/README.md", "examples/level1.txt", "examples/level1-look.bmp",
               "examples/pick-level.txt"]:
    need(needed in files, f"no {needed}")

readme = text("README.txt")
need(readme and re.fullmatch(r"(?:[^\r\n]*\r\n)*", readme) is not None, "README.txt's line ends are not CR LF")
for words in ["cmd.exe", "cd examples", "..\\piblev.exe level1.txt pack.86s", "pick-level.txt"]:
    need(words in readme, f"README.txt does not say {words!r}")
for named in re.findall(r"(?:manual|examples)\\[\w.-]+", readme):
    need(named.replace("\\", "/") in files, f"README.txt names {named}, which the zip lacks")
need("manual\\piblev-script.txt" in readme, "README.txt does not point to the script reference")

pages = {"piblev": "PIBLEV(1)", "pibpack": "PIBPACK(1)", "piblev-script": "PIBLEV-SCRIPT(5)"}
for page, title in pages.items():
    name = f"manual/{page}.txt"
    if name not in files:
        continue
    page_text = text(name)
    need(page_text.startswith(title), f"{name} does not start with {title}")
    need("\b" not in page_text and "@" not in page_text and not re.search(r"^\.[A-Za-z]", page_text, re.M),
         f"{name} holds formatting or placeholders")
    need(not re.search(r"[A-Za-z]:\\|\.exe|Usage :", page_text), f"{name} names a path of the build machine")
    for heading in ["NAME", "DESCRIPTION", "SEE ALSO"]:
        need(re.search(f"^{heading}\r$", page_text, re.M), f"{name} has no {heading}")
need(re.search(r"^ +piblev \[--strict\]", text("manual/piblev.txt"), re.M), "piblev.txt: no synopsis")
script = text("manual/piblev-script.txt")
for keyword, values in [("startx1", "0-255"), ("starty1", "0-51"), ("flamey3", "0-51"), ("minute", "0-99")]:
    need(re.search(f"\\b{keyword} +{values}\\b", script), f"piblev-script.txt: no {keyword} {values}")
for problem in problems:
    print("zip:", problem)
sys.exit(1 if problems else 0)
PY
  echo "windows: the release zip holds the readme first, the three manual pages and the examples"
fi

# ---- picking in the Win32 window -----------------------------------------
# A script with `generate` placed by clicks under Xvfb, as the native
# end-to-end test does, a misclick taken back with Backspace: the script gets
# the lines the Linux build appends, the pack equals a Linux batch build with
# those positions written in, and Ctrl-C in the window ends the build leaving
# the output alone.
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  tries=0
  until [ -s "$work/display" ] || [ "$tries" -gt 100 ]; do
    tries=$((tries + 1))
    sleep 0.1
  done
  export DISPLAY=":$(cat "$work/display")"
  pick=$work/pick
  mkdir -p "$pick/batch"
  cp "$work/base/look.bmp" "$work/base/hard.bmp" "$work/base/strip.bmp" "$pick/"
  printf 'lookbmp = look.bmp\r\nhardbmp = hard.bmp\r\nanimbmp = strip.bmp\r\ngenerate\r\n' >"$pick/one.txt"
  cp "$pick/one.txt" "$pick/one.orig"
  printf 'y\n' >"$pick/answer"
  # Frame-buffer positions: door, exit, door, exit, three flames.
  set -- 10 10  40 30  100 8  130 20  160 2  190 12  233 33
  (cd "$pick" && exec wine "$winbuild/cmd/piblev.exe" one.txt out.86s <answer >log 2>&1) &
  piblev_pid=$!
  win=$(timeout 60 xdotool search --sync --onlyvisible --name '^one\.txt: first door \(1 of 7\), ' | head -n 1) || win=
  if [ -z "$win" ]; then
    fail "picking: the window did not appear"
  else
    # The first door, then a misclick taken back with Backspace.
    xdotool mousemove --sync --window "$win" $(($1 * 3 + 1)) $(($2 * 3 + 1)) click 1
    shift 2
    xdotool mousemove --sync --window "$win" 601 121 click 1
    sleep 0.2
    xdotool key BackSpace
    tries=0
    until xdotool getwindowname "$win" | grep -q '^one\.txt: first exit (2 of 7), ' || [ "$tries" -gt 100 ]; do
      tries=$((tries + 1))
      sleep 0.1
    done
    while [ $# -gt 0 ]; do
      xdotool mousemove --sync --window "$win" $(($1 * 3 + 1)) $(($2 * 3 + 1)) click 1
      sleep 0.2
      shift 2
    done
  fi
  tries=0
  while kill -0 "$piblev_pid" 2>/dev/null && [ "$tries" -le 300 ]; do
    tries=$((tries + 1))
    sleep 0.1
  done
  kill "$piblev_pid" 2>/dev/null && fail "picking: piblev.exe did not end"
  wait "$piblev_pid" || fail "picking: status $?: $(cat "$pick/log")"
  set -- 10 10  40 30  100 8  130 20  160 2  190 12  233 33
  values="startx1 = $(($1 + 8))
starty1 = $2
endx1 = $(($3 + 4))
endy1 = $(($4 + 8))
startx2 = $(($5 + 8))
starty2 = $6
endx2 = $(($7 + 4))
endy2 = $(($8 + 8))
flamex1 = $9
flamey1 = ${10}
flamex2 = ${11}
flamey2 = ${12}
flamex3 = ${13}
flamey3 = ${14}"
  {
    cat "$pick/one.orig"
    printf '\r\n; The following commands have been added by the Pibbler Level creator\r\n'
    printf '%s\n' "$values" | sed 's/$/\r/'
  } >"$pick/one.expected"
  cmp -s "$pick/one.txt" "$pick/one.expected" ||
    fail "picking: the script did not get the expected lines: $(diff "$pick/one.expected" "$pick/one.txt" | head -n 8)"
  cp "$pick"/*.bmp "$pick/batch/"
  { printf 'lookbmp = look.bmp\nhardbmp = hard.bmp\nanimbmp = strip.bmp\n'; printf '%s\n' "$values"; } \
    >"$pick/batch/one.txt"
  (cd "$pick/batch" && "$piblev" one.txt out.86s </dev/null >log 2>&1) || fail "picking: the Linux batch build failed"
  cmp -s "$pick/out.86s" "$pick/batch/out.86s" || fail "picking: the picked pack differs from the Linux batch build"

  cp "$pick/one.orig" "$pick/one.txt"
  printf 'old' >"$pick/kept.86s"
  (cd "$pick" && exec wine "$winbuild/cmd/piblev.exe" one.txt kept.86s <answer >log 2>&1) &
  piblev_pid=$!
  win=$(timeout 60 xdotool search --sync --onlyvisible --name '^one\.txt: first door \(1 of 7\), ' | head -n 1) || win=
  # Another build of the same output meanwhile finds its temporary file in use.
  cp "$pick/batch/one.txt" "$pick/other.txt"
  status=0
  (cd "$pick" && wine "$winbuild/cmd/piblev.exe" other.txt kept.86s </dev/null >other.log 2>&1) || status=$?
  [ "$status" = 1 ] && grep -q '^Error : Another build of it is running: its temporary file ".piblev-kept.86s.tmp" is in use$' "$pick/other.log" ||
    fail "picking: a second build of the output: status $status: $(cat "$pick/other.log")"
  rm -f "$pick/other.txt" "$pick/other.log"
  [ -n "$win" ] && xdotool mousemove --sync --window "$win" 150 150 key ctrl+c
  status=0
  wait "$piblev_pid" || status=$?
  [ "$status" != 0 ] || fail "picking: Ctrl-C in the window: status 0"
  grep -q '^Error : Interrupted while placing the positions of "one.txt"' "$pick/log" ||
    fail "picking: Ctrl-C in the window: $(cat "$pick/log")"
  [ "$(cat "$pick/kept.86s")" = old ] || fail "picking: Ctrl-C changed the output"
  cmp -s "$pick/one.txt" "$pick/one.orig" || fail "picking: Ctrl-C changed the script"
  [ -z "$(ls -A "$pick" | grep '^\.piblev-')" ] || fail "picking: a temporary file was left"
  echo "windows: picking in the Win32 window under Xvfb compared"
else
  fail "picking: Xvfb and xdotool are missing (scripts/setup --tests installs them)"
fi

[ "$failures" = 0 ] || { echo "windows: $failures failures"; exit 1; }
echo "windows: ok"
