#!/bin/sh
# Installing piblev. `cmake --install` into a scratch prefix must give the
# FHS tree, working programs and manual pages that render without a warning;
# the completion scripts must load in bash and zsh and complete the commands.
# As root, the Debian package, made as the README tells a packager (the
# programs alone, Debian's hardening flags, cpack), must pass lintian, install
# with apt, work from the system's places, and remove without leaving a file
# behind.
#
#   sh scripts/test.d/60-install.sh [build directory]
set -eu
cd "$(dirname "$0")/../.."
root=$(pwd)
build=$root/${1:-build}
for tool in bash zsh man cpack readelf; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup --tests installs it)"; exit 1; }
done
[ -f "$build/cmake_install.cmake" ] && [ -x "$build/cmd/piblev" ] ||
  { echo "FAIL: $build is not built"; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

work=$(mktemp -d /tmp/piblev-install-XXXXXX)
installed=
packager=
cleanup() {
  [ -z "$packager" ] || kill "$packager" 2>/dev/null || true
  [ -z "$packager" ] || wait "$packager" 2>/dev/null || true
  [ -z "$installed" ] || dpkg -r piblev >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# The packager's build, beside the checks of the installed tree: the README's
# commands, from the source tree.
if [ "$(id -u)" = 0 ]; then
  (
    set -e
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
      cmake -S . -B "$work/build-deb" -DCMAKE_BUILD_TYPE=None -DPIBLEV_TESTS=OFF
    cmake --build "$work/build-deb" -j "$(nproc)"
    cd "$work/build-deb" && cpack -G DEB
  ) >"$work/packager.log" 2>&1 &
  packager=$!
fi

# Files a completion offers, beside others it must not.
mkdir -p "$work/files/levels"
: >"$work/files/levels/inner.txt"
: >"$work/files/one.txt"
: >"$work/files/pack.86s"
: >"$work/files/look.bmp"

# Prints the matches bash's completion gives for each line, as "line|match".
# $1 is a completion file to source, or "lazy" for bash-completion's loader.
cat >"$work/complete.bash" <<'EOF'
source=$1
shift
if [[ $source == lazy ]]; then
  source /usr/share/bash-completion/bash_completion
else
  source "$source"
fi
for line in "$@"; do
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *' ' ]] && COMP_WORDS+=('')
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  command=${COMP_WORDS[0]}
  [[ $source != lazy ]] || complete -p "$command" >/dev/null 2>&1 || __load_completion "$command"
  registered=$(complete -p "$command" 2>/dev/null) || { echo "no completion for $command" >&2; exit 1; }
  function=${registered#*-F }
  function=${function%% *}
  COMPREPLY=()
  "$function" "$command" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  for match in "${COMPREPLY[@]}"; do printf '%s|%s\n' "$line" "$match"; done
done
EOF

# The same for zsh, in a real interactive zsh: $1 is put in front of fpath.
cat >"$work/complete.zsh" <<'EOF'
zmodload zsh/zpty || exit 1
dir=$1
shift
log=$(mktemp)
zpty z zsh -f -i
zpty -w z "PS1=''; fpath=(${(q)dir} \$fpath); autoload -Uz compinit; compinit -u -D"
# Every match added, written down; -O, -A and -D only collect, they add nothing.
zpty -w z "compadd() { if (( ! \${@[(I)-[OAD]*]} )); then local -a m; builtin compadd -O m \"\$@\"; print -rl -- \${m/#/\$__line|} >>${(q)log}; fi; builtin compadd \"\$@\"; }"
zpty -w z "completed() { print -r -- '<done>' >>${(q)log}; }"
count=0
for line in "$@"; do
  # zsh empties comppostfuncs after each completion.
  zpty -w z "__line=${(q)line}; comppostfuncs=(completed)"
  zpty -w -n z "$line"$'\t'
  (( count++ ))
  for i in {1..200}; do
    (( $(grep -c '^<done>$' $log) >= count )) && break
    sleep 0.05
  done
  # Ctrl-U clears the line for the next one.
  zpty -w -n z $'\C-u'
done
zpty -d z
grep -v '^<done>$' $log
done=$(grep -c '^<done>$' $log)
rm -f $log
(( done == count )) || { print -u2 "zsh completed $done of $count lines"; exit 1 }
EOF

# Checks the matches of one line: every word of $3 offered, none of $4.
check_line() {
  matches=$1 line=$2 wanted=$3 unwanted=$4 shell=$5
  for word in $wanted; do
    grep -qxF "$line|$word" "$matches" || fail "$shell offers no '$word' for '$line'"
  done
  for word in $unwanted; do
    if grep -qxF "$line|$word" "$matches"; then fail "$shell offers '$word' for '$line'"; fi
  done
}

# Completion of both tools in both shells; $1 is how bash finds the scripts
# (a directory of them, or lazy), $2 the directory zsh finds its functions in.
check_completion() {
  bash_where=$1 zsh_dir=$2
  set -- \
    'piblev |one.txt levels|pack.86s look.bmp' \
    'piblev one.txt |pack.86s levels|one.txt look.bmp' \
    'piblev --|--help --version --strict --check --watch --render|' \
    'piblev --watch --render |levels|one.txt pack.86s' \
    'piblev --strict |one.txt levels|pack.86s' \
    'piblev -C |levels|one.txt' \
    'piblev -C levels |inner.txt|one.txt levels' \
    'pibpack |info show render extract verify check|one.txt' \
    'pibpack -|-h --help -C|--json' \
    'pibpack -C |levels|one.txt pack.86s' \
    'pibpack -C levels |info show render extract verify check|one.txt' \
    'pibpack -C levels check |pack.86s one.txt levels|look.bmp' \
    'pibpack show |pack.86s one.txt levels|look.bmp' \
    'pibpack check --|--help --json|--level' \
    'pibpack extract -o levels |pack.86s|one.txt look.bmp' \
    'pibpack s|show|info render' \
    'pibpack show --|--help --level --json|--force --output' \
    'pibpack render --|--level --output --scale --force|--json' \
    'pibpack extract -|-o --output --force|--level' \
    'pibpack render -o |levels|pack.86s one.txt' \
    'pibpack verify |pack.86s levels|one.txt look.bmp'
  lines=
  for case in "$@"; do lines="$lines${case%%|*}
"; done
  (
    cd "$work/files"
    if [ "$bash_where" = lazy ]; then
      echo "$lines" | sed '/^$/d' | tr '\n' '\0' | xargs -0 bash --norc --noprofile "$work/complete.bash" lazy
    else
      for tool in piblev pibpack; do
        echo "$lines" | grep "^$tool " | tr '\n' '\0' |
          xargs -0 bash --norc --noprofile "$work/complete.bash" "$bash_where/$tool"
      done
    fi
  ) >"$work/bash.matches" || fail "bash could not complete with $bash_where"
  (cd "$work/files" && echo "$lines" | sed '/^$/d' | tr '\n' '\0' |
    xargs -0 zsh -f "$work/complete.zsh" "$zsh_dir") >"$work/zsh.matches" ||
    fail "zsh could not complete with $zsh_dir"
  for case in "$@"; do
    line=${case%%|*}
    rest=${case#*|}
    for shell in bash zsh; do
      check_line "$work/$shell.matches" "$line" "${rest%%|*}" "${rest#*|}" "$shell"
    done
  done
}

# Builds the installed examples from a copy, with the installed programs.
check_examples() {
  bin=$1 doc=$2
  rm -rf "$work/examples"
  cp -r "$doc/examples" "$work/examples"
  (cd "$work/examples" && "$bin/piblev" level1.txt pack.86s && "$bin/pibpack" verify pack.86s) \
    >"$work/examples.log" 2>&1 || {
    fail "the installed examples in $doc/examples don't build with $bin/piblev:"
    cat "$work/examples.log"
  }
}

# Each page must render, and without a word from man or groff on standard error.
check_pages() {
  for page in "$@"; do
    [ -f "$page" ] || { fail "no manual page $page"; continue; }
    said=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man can't show $page"
    [ -z "$said" ] || fail "man warns about $page: $said"
  done
}

echo "-- cmake --install into a scratch prefix"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }
expected="bin/piblev
bin/pibpack
share/bash-completion/completions/piblev
share/bash-completion/completions/pibpack
share/doc/piblev/README.md
share/doc/piblev/copyright
share/doc/piblev/docs/format.md
share/doc/piblev/docs/pibpack-level2.png
share/man/man1/piblev.1.gz
share/man/man1/pibpack.1.gz
share/man/man5/piblev-script.5.gz
share/zsh/site-functions/_piblev
share/zsh/site-functions/_pibpack
$(cd examples && find . -type f | sed 's|^\./|share/doc/piblev/examples/|')"
echo "$expected" | sort >"$work/expected"
(cd "$prefix" && find . -type f | sed 's|^\./||' | sort) >"$work/tree"
if ! cmp -s "$work/expected" "$work/tree"; then
  fail "the installed tree differs from the expected one (< expected, > installed):"
  diff "$work/expected" "$work/tree" | grep '^[<>]' || true
fi
for program in piblev pibpack; do
  [ -x "$prefix/bin/$program" ] || fail "$prefix/bin/$program is not executable"
done
"$prefix/bin/piblev" --version | grep -qxF "piblev $version" || fail "the installed piblev is not version $version"
found=$(MANPATH=$prefix/share/man man -w piblev-script) || true
[ "$found" = "$prefix/share/man/man5/piblev-script.5.gz" ] || fail "man -w piblev-script gives '$found'"
check_pages "$prefix/share/man/man1/piblev.1.gz" "$prefix/share/man/man1/pibpack.1.gz" \
  "$prefix/share/man/man5/piblev-script.5.gz"
zcat "$prefix/share/man/man1/piblev.1.gz" | grep -q "$prefix/share/doc/piblev/examples" ||
  fail "piblev(1) does not name the examples where they were installed"
check_examples "$prefix/bin" "$prefix/share/doc/piblev"

echo "-- completion in bash and zsh"
check_completion "$prefix/share/bash-completion/completions" "$prefix/share/zsh/site-functions"
if [ -f /usr/share/bash-completion/bash_completion ]; then
  # bash-completion finds the scripts by the command's name under XDG_DATA_DIRS.
  XDG_DATA_DIRS=$prefix/share
  export XDG_DATA_DIRS
  check_completion lazy "$prefix/share/zsh/site-functions"
  unset XDG_DATA_DIRS
fi

echo "-- the Debian package"
if [ "$(id -u)" != 0 ]; then
  echo "skipped: installing a package needs root"
elif dpkg-query -W -f='${Status}' piblev 2>/dev/null | grep -q 'ok installed' || [ -e /usr/bin/piblev ]; then
  fail "piblev is installed on this machine already; remove it (dpkg -r piblev) to test the package"
else
  status=0
  wait "$packager" || status=$?
  packager=
  [ "$status" = 0 ] || { cat "$work/packager.log"; echo "FAIL: the packager's build (status $status)"; exit 1; }
  deb=$(ls "$work/build-deb"/piblev_*.deb)
  # lintian: no error and no warning; what it only remarks on is counted.
  if command -v lintian >/dev/null; then
    status=0
    lintian --fail-on error,warning -I "$deb" >"$work/lintian.log" 2>&1 || status=$?
    sed -i '/^running with root privileges/d' "$work/lintian.log"
    if [ "$status" != 0 ] || grep -q '^[EW]: ' "$work/lintian.log"; then
      fail "lintian (status $status): $(cat "$work/lintian.log")"
    else
      echo "lintian: no error, no warning, $(grep -c '^I: ' "$work/lintian.log") remarks"
    fi
  else
    fail "lintian is missing (scripts/setup --tests installs it)"
  fi
  depends=$(dpkg-deb -f "$deb" Depends)
  recommends=$(dpkg-deb -f "$deb" Recommends)
  echo "Depends: $depends"
  echo "Recommends: $recommends"
  case $recommends in *libsdl2-2.0-0*) ;; *) fail "the package does not recommend libsdl2-2.0-0" ;; esac
  case $depends in *sdl*) fail "the package depends on SDL, which only placing with the mouse needs" ;; esac
  # As the README installs it: apt brings what Depends names.
  sh scripts/apt-get-waiting --log "$work/apt.log" install -y -qq "$deb" || exit 1
  installed=1
  # Every library the programs link, or name to load later, comes from a
  # package that Depends names; SDL2, loaded only for placing, from one that
  # Recommends names.
  for program in /usr/bin/piblev /usr/bin/pibpack; do
    for library in $({
      readelf -d "$program" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'
      grep -ao 'lib[A-Za-z0-9_.+-]*\.so\.[0-9]*' "$program"
    } | sort -u); do
      owner=$(dpkg -S "*/$library" 2>/dev/null | head -n 1 | sed 's/[:,].*//')
      case $library in libSDL2*) field=Recommends list=$recommends ;; *) field=Depends list=$depends ;; esac
      case ", $list" in
        *", $owner "* | *", $owner," | *", $owner") ;;
        *) fail "$program loads $library from ${owner:-no package}, which $field does not name" ;;
      esac
    done
  done
  /usr/bin/piblev --version | grep -qxF "piblev $version" || fail "/usr/bin/piblev --version does not say $version"
  for name in piblev pibpack piblev-script; do
    page=$(man -w "$name") || page=
    case $page in /usr/share/man/man[15]/"$name".[15].gz) ;; *) fail "man -w $name gives '$page'" ;; esac
  done
  check_pages /usr/share/man/man1/piblev.1.gz /usr/share/man/man1/pibpack.1.gz \
    /usr/share/man/man5/piblev-script.5.gz
  check_examples /usr/bin /usr/share/doc/piblev
  # The shells find the scripts in the system's places by themselves.
  if [ -f /usr/share/bash-completion/bash_completion ]; then
    check_completion lazy /nonexistent
  else
    check_completion /usr/share/bash-completion/completions /nonexistent
  fi
  dpkg -r piblev >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; exit 1; }
  installed=
  if dpkg-query -W -f='${Status}' piblev 2>/dev/null | grep -q 'ok installed'; then fail "dpkg -r left piblev installed"; fi
  for file in $(dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|'); do
    case $file in
      */) [ ! -d "$file" ] || [ -n "$(ls -A "$file")" ] || fail "dpkg -r left the empty directory $file" ;;
      *) [ ! -e "$file" ] || fail "dpkg -r left $file" ;;
    esac
  done
  [ ! -e /usr/share/doc/piblev ] || fail "dpkg -r left /usr/share/doc/piblev"
fi

[ "$failed" -eq 0 ] || exit 1
echo "install, completion and package: all checks hold"
