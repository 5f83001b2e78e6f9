#!/bin/sh
# Dependencies flow one way: within the builder library and pibpack's
# libraries no object refers to another that refers back to it, and the
# builder starts no process, watches no file and knows nothing of pibpack
# (scripts/check-link-cycles). Reads the objects the build has made; builds
# nothing.
#
#   sh scripts/test.d/15-link-cycles.sh [build directory]
set -eu
cd "$(dirname "$0")/../.."
build=${1:-build}
command -v nm >/dev/null || { echo "FAIL: nm is missing (binutils)"; exit 1; }
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# The check itself, on listings made up for it, printed by a stand-in nm:
# a -> b -> c -> a, d -> a, a -> e, and c calls popen. Inline has a copy in a
# and in b, so e's reference to it ties e to neither; in lib.a, Single has its
# only copy in d, which ties a to d. The object of a source that is gone,
# still in the build directory, is left out.
work=$(mktemp -d /tmp/piblev-cycles-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/objects/core" "$work/objects/image" "$work/clean"
for object in core/a core/b image/c d e gone; do : >"$work/objects/$object.cpp.o"; done
printf '%s\n' "gone.cpp.o: \\" " $work/gone.cpp \\" " /usr/include/stdc-predef.h" >"$work/objects/gone.cpp.o.d"
: >"$work/clean/a.cpp.o"
: >"$work/clean/d.cpp.o"
: >"$work/lib.a"
cat >"$work/nm" <<'NM'
#!/bin/sh
line() { printf '%s: %s %s 0 1\n' "$@"; }
for file; do
  case $file in
    -*) ;;
    */a.cpp.o) line "$file" Alpha T; line "$file" Beta U; line "$file" Inline W; line "$file" Epsilon U
      line "$file" Zeta U ;;
    */b.cpp.o) line "$file" Beta T; line "$file" Gamma U; line "$file" Inline W ;;
    */c.cpp.o) line "$file" Gamma D; line "$file" Alpha U; line "$file" popen U ;;
    */d.cpp.o) line "$file" Delta B; line "$file" Alpha U ;;
    */e.cpp.o) line "$file" Epsilon T; line "$file" Inline U ;;
    */gone.cpp.o) line "$file" Zeta T; line "$file" Alpha U ;;
    *lib.a)
      line "$file[a.o]" Alpha T; line "$file[a.o]" Single U
      line "$file[d.o]" Single W; line "$file[d.o]" Alpha U ;;
  esac
done
NM
chmod +x "$work/nm"
check() { NM=$work/nm scripts/check-link-cycles "$@" >"$work/out" 2>"$work/err"; }

status=0
check --builder "$work/objects" || status=$?
head -n 6 "$work/out" >"$work/told"
printf '%s\n' "cycle among 3 objects: core/a, core/b, image/c" "  core/a -> core/b -> image/c -> core/a" \
  "    core/a -> core/b: Beta" "    core/b -> image/c: Gamma" "    image/c -> core/a: Alpha" \
  "forbidden: image/c refers to popen" >"$work/expected"
[ "$status" = 1 ] && cmp -s "$work/expected" "$work/told" ||
  fail "check-link-cycles: the cycle and the call: status $status, $(cat "$work/out" "$work/err")"
grep -q "left out .*gone.cpp.o: its source $work/gone.cpp is gone" "$work/err" ||
  fail "check-link-cycles: the object of a source that is gone: $(cat "$work/err")"
status=0
check "$work/objects" || status=$?
[ "$status" = 1 ] && ! grep -q "^forbidden" "$work/out" ||
  fail "check-link-cycles: without --builder: status $status, $(cat "$work/out")"
check --builder "$work/clean" || fail "check-link-cycles: objects without a cycle: $(cat "$work/out")"
status=0
check "$work/lib.a" || status=$?
[ "$status" = 1 ] && [ "$(head -n 1 "$work/out")" = "cycle among 2 objects: a, d" ] ||
  fail "check-link-cycles: a library's members: status $status, $(cat "$work/out")"
status=0
check "$work/none" || status=$?
[ "$status" = 2 ] || fail "check-link-cycles: a missing directory: status $status"

# The libraries as built: the builder's, and pibpack's two.
objects=$build/builder/CMakeFiles/piblev_builder.dir
if [ -d "$objects" ]; then
  scripts/check-link-cycles --builder "$objects" || fail "check-link-cycles --builder $objects"
else
  fail "$objects is not built"
fi
for library in pibpack_readers pibpack_tool; do
  objects=$build/tools/pibpack/CMakeFiles/$library.dir
  if [ -d "$objects" ]; then
    scripts/check-link-cycles "$objects" || fail "check-link-cycles $objects"
  else
    fail "$objects is not built"
  fi
done

[ "$failed" = 0 ] || exit 1
echo "link cycles: none, and the builder refers to nothing it must not"
