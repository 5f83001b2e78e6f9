# bash completion for pibpack: its commands, their options, packs (*.86s)
# and, for the commands that build a chain in memory, level scripts (*.txt).

_pibpack() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local commands='info show render extract verify check hardness set'

  # -C takes a directory, before the command or among its options.
  if [[ $prev == -C ]]; then
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$cur")
    return
  fi

  # The command is the first word that is no option nor the directory of -C.
  local i command=''
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} == -C ]]; then
      ((i++))
    elif [[ ${COMP_WORDS[i]} != -* ]]; then
      command=${COMP_WORDS[i]}
      break
    fi
  done
  if [[ -z $command ]]; then
    if [[ $cur == -* ]]; then
      mapfile -t COMPREPLY < <(compgen -W '-h --help -C' -- "$cur")
    else
      mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
    fi
    return
  fi

  # Each command's options; those that take a value are completed apart.
  local options='-h --help -C'
  case $command in
    show) options+=' --level --json' ;;
    render) options+=' --level -o --output --scale --force' ;;
    extract) options+=' -o --output --force' ;;
    check) options+=' --json' ;;
    hardness) options+=' --solid --compare' ;;
    set) options+=' --dry-run --drop-generate' ;;
  esac
  case $prev in
    -o | --output)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return
      ;;
    --level | --scale)
      COMPREPLY=()
      return
      ;;
    --solid)
      # A list: the shades after the last comma.
      local done=${cur%"${cur##*,}"}
      mapfile -t COMPREPLY < <(compgen -P "$done" -W 'black dark light white none' -- "${cur##*,}")
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi
  local files='!*.86s'
  case $command in
    info | show | render | check) files='!*.@(86s|txt)' ;;
    hardness) files='!*.@(bmp|png|BMP|PNG)' ;;
  esac
  # set takes one script, then keyword=value words.
  if [[ $command == set ]]; then
    local words=0
    for ((i = i + 1; i < COMP_CWORD; i++)); do
      [[ ${COMP_WORDS[i]} != -* ]] && ((words++))
    done
    if ((words > 0)); then
      COMPREPLY=()
      return
    fi
    files='!*.txt'
  fi
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(shopt -s extglob; compgen -d -- "$cur"; compgen -f -X "$files" -- "$cur")
}

complete -F _pibpack pibpack
