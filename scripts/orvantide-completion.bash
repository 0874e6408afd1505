# bash completion for orvantide: sub-commands, their options, files where a file is expected.
_orvantide() {
  local cur prev sub i
  COMPREPLY=()
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  local commands="new show set add remove copy render trace configure run info demo"
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      new|show|set|add|remove|copy|render|trace|configure|run|info|demo) sub=${COMP_WORDS[i]}; break ;;
    esac
  done
  case $prev in
    --module|--profile|--palette|--actions|-o|--output) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --frames|--out) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    --count|--dpi|--object|--level|--areas|--rect|--region|--events) return ;;
  esac
  local opts
  case $sub in
    new) opts="--count --dpi --force" ;;
    show) opts="--object" ;;
    set) opts="--object --rect" ;;
    add) opts="--rect" ;;
    remove) opts="--object" ;;
    copy) opts="--object --rect" ;;
    render) opts="-o --output --runtime --profile --palette --dpi --object --region" ;;
    trace) opts="--object --runtime --profile --palette" ;;
    configure) opts="--object --actions --list --profile" ;;
    run) opts="--actions --profile --frames --palette --level --areas --events" ;;
    info) opts="" ;;
    demo) opts="--out" ;;
    *) COMPREPLY=($(compgen -W "$commands --module --help --version" -- "$cur")); return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$opts --module --help" -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}
complete -o filenames -F _orvantide orvantide
