# bash completion for murl: its commands, their options and the values of
# --color.

_murl() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  local commands="send listen inbox list stop doctor help"
  local common="--color --help"

  if [[ $prev == --color ]]; then
    COMPREPLY=($(compgen -W "auto always never" -- "$cur"))
    return
  fi

  # The command is the first word that is neither an option nor the value
  # of --color.
  local command= i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --color) ((i++)) ;;
      -*) ;;
      *)
        command=${COMP_WORDS[i]}
        break
        ;;
    esac
  done

  local options
  case $command in
    "")
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$common --version" -- "$cur"))
      else
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
      fi
      return
      ;;
    send) options="--from --json" ;;
    listen) options="--json --address --max-bytes --keep-days" ;;
    inbox) options="--json --peek --max-bytes --keep-days" ;;
    list) options="--online --live --tessels --json" ;;
    stop) options="--all --json" ;;
    doctor) options="--fix --json" ;;
    help)
      COMPREPLY=($(compgen -W "$commands" -- "$cur"))
      return
      ;;
    *) return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options $common" -- "$cur"))
  fi
}

complete -F _murl murl
