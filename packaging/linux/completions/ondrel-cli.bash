# bash completion for ondrel-cli                                   -*- shell-script -*-

_ondrel_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local kinds=("Flutter build" "Dart cache" "Gradle cache" "Gradle build" "Gradle project cache"
    "Xcode build" "Gradle shared cache" "Gradle downloads" "Xcode DerivedData" "Xcode shared cache")
  COMPREPLY=()

  case $prev in
    --kind)
      # Kinds have spaces: answer them quoted, matched without regard to letter case.
      local typed=${cur//\\/} kind
      typed=${typed#[\"\']}
      for kind in "${kinds[@]}"; do
        [[ ${kind,,} == "${typed,,}"* ]] && COMPREPLY+=("$(printf '%q' "$kind")")
      done
      return
      ;;
    --category)
      mapfile -t COMPREPLY < <(compgen -W "Flutter Gradle Xcode" -- "$cur")
      return
      ;;
  esac

  # The command so far: the words before the cursor that are not options or option values.
  local command=() i word ended=
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ -z $ended && $word == -- ]]; then
      ended=1
    elif [[ -z $ended && ($word == --kind || $word == --category) ]]; then
      ((i++))
    elif [[ -n $ended || $word != -* ]]; then
      command+=("$word")
    fi
  done

  local options="--help --quiet"
  case "${command[0]-} ${command[1]-}" in
    " ") options="--help --quiet --version" ;;
    "status "*) options+=" --json" ;;
    "caches "*) options+=" --json" ;;
    "files "*) options+=" --duplicates --large --large= --downloads --json --threads --no-cache" ;;
    "clean caches") options+=" --kind --category --permanent --yes" ;;
    "clean duplicates") options+=" --permanent --yes --threads --no-cache" ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    [[ ${COMPREPLY[0]-} == *= ]] && compopt -o nospace
    return
  fi

  case "${#command[@]} ${command[0]-}" in
    "0 ")
      mapfile -t COMPREPLY < <(compgen -W "status caches files clean help" -- "$cur")
      ;;
    "1 clean")
      mapfile -t COMPREPLY < <(compgen -W "caches duplicates" -- "$cur")
      ;;
    "1 help")
      mapfile -t COMPREPLY < <(compgen -W "status caches files clean" -- "$cur")
      ;;
    "2 help")
      [[ ${command[1]} == clean ]] && mapfile -t COMPREPLY < <(compgen -W "caches duplicates" -- "$cur")
      ;;
    *" caches" | *" files" | *" clean")
      # Folders to look in.
      compopt -o filenames
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      ;;
  esac
}
complete -F _ondrel_cli ondrel-cli
