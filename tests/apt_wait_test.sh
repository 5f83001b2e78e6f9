#!/bin/sh
# scripts/apt-get-waiting, which scripts/setup installs through: while
# another process holds a package lock it says who and waits, and apt-get
# starts only once the lock is free; with no lock held it starts at once.
# Locks on scratch files stand for the package locks, and a stand-in apt-get
# tells what it was given and whether the lock was free when it started.
#
#   sh tests/apt_wait_test.sh SOURCE_DIR
set -u
source=$1
command -v flock >/dev/null || { echo "flock is missing (util-linux)"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/piblev-apt-wait-XXXXXX")
holder=
cleanup() {
  [ -z "$holder" ] || kill "$holder" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/bin"
: >"$work/lists.lock"
: >"$work/dpkg.lock"
cat >"$work/bin/apt-get" <<EOF
#!/bin/sh
if flock -n "$work/dpkg.lock" true; then echo "apt-get started, lock free: \$*"; else echo "apt-get started, lock held: \$*"; fi
echo "dpkg: Unpacking something"
exit 7
EOF
chmod +x "$work/bin/apt-get"
export PIBLEV_APT_LOCKS="$work/lists.lock $work/dpkg.lock"

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# No lock held: apt-get at once, its status and arguments handed on, no note.
status=0
PATH=$work/bin:$PATH sh "$source/scripts/apt-get-waiting" install -y one two >"$work/free.out" 2>&1 || status=$?
[ "$status" = 7 ] || fail "status $status, not apt-get's 7"
printf '%s\n' "apt-get started, lock free: -o DPkg::Lock::Timeout=60 install -y one two" \
  "dpkg: Unpacking something" | cmp -s - "$work/free.out" ||
  fail "with no lock held: $(cat "$work/free.out")"

# The second lock held by another process until the note is out.
flock "$work/dpkg.lock" sh -c "while [ ! -e '$work/release' ]; do sleep 0.1; done" &
holder=$!
tries=0
while flock -n "$work/dpkg.lock" true; do
  tries=$((tries + 1))
  [ "$tries" -le 100 ] || { fail "the lock was not taken"; exit 1; }
  sleep 0.1
done
(PATH=$work/bin:$PATH sh "$source/scripts/apt-get-waiting" --log "$work/apt.log" update -qq \
  >"$work/held.out" 2>&1; echo $? >"$work/held.status") &
waiter=$!
tries=0
until grep -q '^Waiting for ' "$work/held.out" 2>/dev/null; do
  tries=$((tries + 1))
  [ "$tries" -le 100 ] || { fail "no note while the lock is held: $(cat "$work/held.out")"; break; }
  [ ! -s "$work/held.status" ] || { fail "it ended while the lock was held: $(cat "$work/held.out")"; break; }
  sleep 0.1
done
touch "$work/release"
wait "$holder" 2>/dev/null || true
holder=
wait "$waiter" 2>/dev/null || true
[ "$(cat "$work/held.status")" = 7 ] || fail "status $(cat "$work/held.status") after the wait"
grep -qx "Waiting for $work/dpkg.lock, held by process [0-9]* (flock): another installation is under way (up to 600 s)" \
  "$work/held.out" || fail "the note: $(cat "$work/held.out")"
[ "$(grep -c '^Waiting for ' "$work/held.out")" = 1 ] || fail "the note is not said once: $(cat "$work/held.out")"
grep -qx "The package locks are free after [0-9]* s" "$work/held.out" || fail "no word that the lock is free"
# apt-get's own lines went to the log, and are shown because it failed.
grep -qx "apt-get started, lock free: -o DPkg::Lock::Timeout=60 update -qq" "$work/apt.log" ||
  fail "apt-get started before the lock was free: $(cat "$work/apt.log" 2>/dev/null)"
grep -q "^apt-get update failed with status 7" "$work/held.out" && grep -qx "dpkg: Unpacking something" "$work/held.out" ||
  fail "a failed apt-get's lines are not shown: $(cat "$work/held.out")"

[ "$failed" = 0 ] || exit 1
echo "apt-get-waiting: waits for a held lock and says so"
