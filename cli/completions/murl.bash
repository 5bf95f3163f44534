# bash completion for murl: its commands, their options, the values of
# --color, and agent ids (the perches of the kiv home) where one is asked.

# The kiv home by murl's own rules, first match wins.
_murl_home() {
  if [[ -n $KIV_HOME ]]; then
    printf '%s' "$KIV_HOME"
  elif [[ -n $LOCALAPPDATA ]]; then
    printf '%s' "$LOCALAPPDATA/kiv"
  elif [[ -v USERPROFILE ]]; then
    printf '%s' "$USERPROFILE/AppData/Local/kiv"
  elif [[ $XDG_DATA_HOME == /* ]]; then
    printf '%s' "$XDG_DATA_HOME/kiv"
  elif [[ $HOME == /* ]]; then
    printf '%s' "$HOME/.local/share/kiv"
  fi
}

# The agent ids: the names of the perch directories. Only looks; nothing
# is created.
_murl_ids() {
  local murlery
  murlery="$(_murl_home)/murlery"
  [[ -d $murlery ]] || return
  local perch
  for perch in "$murlery"/*/; do
    [[ -d $perch ]] || continue
    perch=${perch%/}
    printf '%s\n' "${perch##*/}"
  done
}

_murl() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  local commands="send ring listen inbox history whoami list stop doctor mcp hook help"
  local common="--color --help"

  case $prev in
    --color)
      COMPREPLY=($(compgen -W "auto always never" -- "$cur"))
      return
      ;;
    --from | --to | --id)
      local IFS=$'\n'
      COMPREPLY=($(compgen -W "$(_murl_ids)" -- "$cur"))
      return
      ;;
  esac

  # The command is the first word that is neither an option nor the value
  # of --color; the words after it that are no options are its arguments.
  local command= i arguments=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --color | --from | --to | --address | --max-bytes | --wait | --count | --limit | --timeout)
        ((i++))
        ;;
      -*) ;;
      *)
        if [[ -z $command ]]; then
          command=${COMP_WORDS[i]}
        else
          ((arguments++))
        fi
        ;;
    esac
  done

  local options ids=
  case $command in
    "")
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$common -V --version" -- "$cur"))
      else
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
      fi
      return
      ;;
    send)
      options="--from --to --all --verbatim --json"
      ((arguments == 0)) && ids=yes
      ;;
    ring)
      options="--from --timeout --verbatim --json"
      ((arguments == 0)) && ids=yes
      ;;
    listen)
      options="--json --address --max-bytes --keep-days --parent"
      ((arguments == 0)) && ids=yes
      ;;
    inbox)
      options="--json --peek --max-bytes --keep-days --wait --count"
      ((arguments == 0)) && ids=yes
      ;;
    history)
      options="--limit --json"
      ((arguments == 0)) && ids=yes
      ;;
    whoami) options="--json" ;;
    list) options="--online --live --tessels --json" ;;
    stop)
      options="--all --json"
      ((arguments == 0)) && ids=yes
      ;;
    doctor) options="--fix --json" ;;
    mcp) options="--id" ;;
    hook)
      options=""
      if ((arguments == 0)); then
        COMPREPLY=($(compgen -W "prompt" -- "$cur"))
        return
      fi
      ((arguments == 1)) && ids=yes
      ;;
    help)
      COMPREPLY=($(compgen -W "$commands" -- "$cur"))
      return
      ;;
    *) return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options $common" -- "$cur"))
  elif [[ -n $ids ]]; then
    local IFS=$'\n'
    COMPREPLY=($(compgen -W "$(_murl_ids)" -- "$cur"))
  fi
}

complete -F _murl murl
