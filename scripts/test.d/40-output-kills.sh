#!/bin/sh
# Builds killed on purpose, on a file system with unnamed files (the one
# /tmp is on) and on one without (a bindfs mount of it): signals sent at the
# system calls that name the temporary file (strace's signal injection),
# builds of one output that meet, then a few hundred builds killed at random
# moments with SIGKILL, SIGINT and SIGTERM. The output must always be the
# earlier file or the whole new pack, and the only file a build may leave
# is .piblev-out.86s.tmp, after a SIGKILL, which the next build removes.
#
#   sh scripts/test.d/40-output-kills.sh [build directory]
set -eu
cd "$(dirname "$0")/../.."
build=${1:-build}
piblev=$(cd "$build" && pwd)/cmd/piblev
for tool in strace bindfs python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup --tests installs it)"; exit 1; }
done
[ -x "$piblev" ] || { echo "FAIL: $piblev is not built"; exit 1; }

work=$(mktemp -d /tmp/piblev-kills-XXXXXX)
mkdir "$work/unnamed" "$work/backing" "$work/named"
mounted=
cleanup() {
  [ -z "$mounted" ] || fusermount -u "$work/named" 2>/dev/null || umount "$work/named" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
places="$work/unnamed"
if bindfs "$work/backing" "$work/named" 2>"$work/bindfs.log"; then
  mounted=yes
  places="$places $work/named"
else
  # Without FUSE only the file system with unnamed files is tried, and the
  # line says so.
  echo "kills: skipped the file system without unnamed files: bindfs can't mount here ($(cat "$work/bindfs.log"))"
fi

# shellcheck disable=SC2086  # the places are words
python3 - "$piblev" "$(pwd)/examples" $places <<'PY'
import fcntl, os, random, shutil, signal, subprocess, sys, time

piblev, examples, places = sys.argv[1], sys.argv[2], sys.argv[3:]
HIDDEN = ".piblev-out.86s.tmp"
EARLIER = b"an earlier pack"
KILLS = 400  # random kills on each file system
failures = []


def fail(text):
    failures.append(text)
    if len(failures) <= 20:
        print("FAIL: " + text)


def files(place):
    return set(os.listdir(place))


def read(path):
    try:
        with open(path, "rb") as file:
            return file.read()
    except FileNotFoundError:
        return None


def build(place, *wrap, wait=True):
    command = list(wrap) + [piblev, "level1.txt", "out.86s"]
    process = subprocess.Popen(command, cwd=place, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if not wait:
        return process
    errors = process.communicate()[1].decode()
    return process.returncode, errors


def traced(place, call, signal_name, nth=1):
    return build(place, "strace", "-o", "/dev/null", "-e", "trace=" + call,
                 "-e", "inject=%s:signal=%s:when=%d" % (call, signal_name, nth))


def ordinal(place, call, mark):
    """Which call of `call` (from 1) is the first whose line holds `mark`."""
    log = os.path.join(os.path.dirname(place), "trace")
    subprocess.run(["strace", "-o", log, "-e", "trace=" + call, piblev, "level1.txt", "out.86s"],
                   cwd=place, stdin=subprocess.DEVNULL, capture_output=True)
    with open(log) as trace:
        lines = [line for line in trace if line.startswith(tuple(call.split(",")))]
    for number, line in enumerate(lines, 1):
        if mark in line:
            return number
    return None


class Place:
    def __init__(self, place):
        self.place = place
        self.kind = "unnamed files" if os.path.basename(place) == "unnamed" else "no unnamed files"
        for name in os.listdir(examples):
            if name.endswith((".txt", ".bmp")):
                shutil.copy(os.path.join(examples, name), place)
        self.inputs = files(place)
        status, errors = build(place)
        self.pack = read(os.path.join(place, "out.86s"))
        if status != 0 or not self.pack:
            raise SystemExit("FAIL: the examples don't build in %s: %s" % (place, errors))

    def output(self):
        return os.path.join(self.place, "out.86s")

    def earlier(self, present=True):
        if present:
            with open(self.output(), "wb") as file:
                file.write(EARLIER)
        elif os.path.exists(self.output()):
            os.unlink(self.output())

    def left(self):
        return files(self.place) - self.inputs - {"out.86s"}

    def check(self, what, allowed, outputs):
        extra = self.left() - allowed
        if extra:
            fail("%s, %s: left %s" % (self.kind, what, " ".join(sorted(extra))))
            for name in extra:  # each case is judged on its own
                os.unlink(os.path.join(self.place, name))
        got = read(self.output())
        if got not in outputs:
            fail("%s, %s: the output is %r" % (self.kind, what, got if got is None else got[:40]))

    def clean_build(self, what):
        status, errors = build(self.place)
        if status != 0:
            fail("%s, %s: the next build failed: %s" % (self.kind, what, errors.strip()))
        self.check(what + ", then a build", set(), {self.pack})


def named_at_once(p):
    """The signals at the system calls that give the temporary file its name."""
    hidden_has_name = p.kind == "no unnamed files"
    # A kill as the file takes the place of the output: at most the one hidden
    # file is left, which the next build removes.
    p.earlier()
    traced(p.place, "rename,renameat,renameat2", "KILL")
    p.check("SIGKILL at the rename", {HIDDEN}, {EARLIER})
    p.clean_build("SIGKILL at the rename")
    # SIGINT and SIGTERM as the name is made: nothing is left.
    call = "openat" if hidden_has_name else "linkat"
    p.earlier()
    number = ordinal(p.place, call, '".piblev-')
    if number is None:
        fail("%s: no %s of a hidden name" % (p.kind, call))
        return
    for name in ("INT", "TERM"):
        p.earlier()
        status, errors = traced(p.place, call, name, number)
        p.check("SIG%s as the hidden name is made" % name, set(), {EARLIER, p.pack})
        if status == 0:
            fail("%s, SIG%s as the hidden name is made: status 0" % (p.kind, name))
        p.earlier()
        traced(p.place, "rename,renameat,renameat2", name)
        p.check("SIG%s at the rename" % name, set(), {EARLIER, p.pack})


def builds_that_meet(p):
    """A build that finds the hidden name held by another build of the output."""
    p.earlier()
    with open(os.path.join(p.place, HIDDEN), "wb") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        process = build(p.place, wait=False)
        if p.kind == "no unnamed files":
            # The other build writes into it the whole time: this one stops.
            errors = process.communicate()[1].decode()
            if process.returncode != 1 or "Another build of it is running" not in errors:
                fail("%s, a held hidden name: status %d: %s" % (p.kind, process.returncode,
                                                                 errors.strip()))
            p.check("a held hidden name", {HIDDEN}, {EARLIER})
        else:
            # The other build is putting its pack in place: this one waits for it.
            time.sleep(0.3)
            if process.poll() is not None:
                fail("%s, a held hidden name: the build did not wait" % p.kind)
    if p.kind == "unnamed files":
        errors = process.communicate()[1].decode()
        if process.returncode != 0:
            fail("%s, a held hidden name let go: status %d: %s" % (p.kind, process.returncode,
                                                                   errors.strip()))
        p.check("a held hidden name let go", set(), {p.pack})
    # Left by a build that was killed (no one holds it): the next build removes it.
    p.earlier()
    with open(os.path.join(p.place, HIDDEN), "wb") as left:
        left.write(b"half a pack")
    p.clean_build("a killed build's hidden file")


def random_kills(p):
    ended = 0
    durations = []
    for _ in range(5):
        started = time.monotonic()
        build(p.place)
        durations.append(time.monotonic() - started)
    duration = sorted(durations)[2]
    left_by_kill = 0
    for number in range(KILLS):
        present = random.random() < 0.7
        p.earlier(present)
        before = HIDDEN in files(p.place)
        process = build(p.place, wait=False)
        # Half of the kills aimed at the end, where the pack is put in place.
        late = number % 2
        time.sleep(random.uniform(duration * 0.6 if late else 0, duration * 1.1))
        sent = random.choice([signal.SIGKILL, signal.SIGINT, signal.SIGTERM])
        process.send_signal(sent)
        errors = process.communicate()[1].decode()
        what = "kill %d (%s after a build's start)" % (number + 1, sent.name)
        if process.returncode == 0:
            ended += 1
        elif process.returncode != -sent and process.returncode != 128 + sent:
            fail("%s, %s: status %d: %s" % (p.kind, what, process.returncode, errors.strip()))
        allowed = {HIDDEN} if sent == signal.SIGKILL or before else set()
        outputs = {p.pack, EARLIER if present else None}
        p.check(what, allowed, outputs)
        if HIDDEN in files(p.place) and not before:
            left_by_kill += 1
    p.clean_build("after the random kills")
    print("kills: %s: %d builds killed at random in their %.0f ms, %d ended first, %d left %s" %
          (p.kind, KILLS, duration * 1000, ended, left_by_kill, HIDDEN))


for place in places:
    p = Place(place)
    named_at_once(p)
    builds_that_meet(p)
    random_kills(p)
if failures:
    print("kills: %d failures" % len(failures))
    sys.exit(1)
print("kills: ok")
PY
