# bash completion for piblev: options, level scripts (*.txt) and packs (*.86s).

_piblev() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  # Every option, and those of them that take a value.
  local options='-h --help --version'
  local with_value=''

  if [[ " $with_value " == *" $prev "* ]]; then
    COMPREPLY=()
    return
  fi
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi

  # The first word that is no option is the script, the second the pack.
  local i positional=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ " $with_value " == *" ${COMP_WORDS[i]} "* ]]; then
      ((i++))
    elif [[ ${COMP_WORDS[i]} != -* ]]; then
      ((positional++))
    fi
  done
  case $positional in
    0) _piblev_files txt ;;
    1) _piblev_files 86s ;;
    *) COMPREPLY=() ;;
  esac
}

# Files ending in .$1 and directories, for the word being completed.
_piblev_files() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -d -- "$cur"; compgen -f -X "!*.$1" -- "$cur")
}

complete -F _piblev piblev
