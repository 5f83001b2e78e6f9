# bash completion for piblev: options, level scripts (*.txt) and packs (*.86s).

_piblev() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  # Every option, and those of them that take a value.
  local options='-h --help --version --strict --check -C --watch --render --'
  local with_value='-C --render'

  if [[ $prev == -C || $prev == --render ]]; then
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$cur")
    return
  fi

  # The first word that is no option is the script, the second the pack;
  # names are found from the directory of -C.
  local i positional=0 directory=. ended=
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ -n $ended || ${COMP_WORDS[i]} != -* ]]; then
      ((positional++))
    elif [[ ${COMP_WORDS[i]} == -- ]]; then
      ended=1
    elif [[ " $with_value " == *" ${COMP_WORDS[i]} "* ]]; then
      [[ ${COMP_WORDS[i]} == -C ]] && directory=${COMP_WORDS[i + 1]}
      ((i++))
    fi
  done
  if [[ -z $ended && $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi
  case $positional in
    0) _piblev_files txt "$directory" ;;
    1) _piblev_files 86s "$directory" ;;
    *) COMPREPLY=() ;;
  esac
}

# Files ending in .$1 and directories, for the word being completed, as seen
# from the directory $2.
_piblev_files() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  compopt -o filenames 2>/dev/null
  # A ~ of the -C directory is the home directory, as the shell would make it.
  local directory=${2/#\~/$HOME}
  mapfile -t COMPREPLY < <(cd "$directory" 2>/dev/null &&
    { compgen -d -- "$cur"; compgen -f -X "!*.$1" -- "$cur"; })
}

complete -F _piblev piblev
