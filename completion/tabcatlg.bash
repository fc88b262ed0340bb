# bash completion for tabcatlg and tabdict                -*- shell-script -*-
#
# tabcatlg: the command words (-INIT, -TA, ... and the script options), data
# files (*.dbf) and index files (*.ndx) by their extension in any case, any
# file for scripts and reports, and the names of the tables registered in
# the dictionary of the current directory.
# tabdict: its options and commands, and the tables of the dictionary it
# works on (-C DIR or the current directory).
#
# Installed once under each program's name, so that bash-completion loads it
# for whichever is completed first; it needs nothing of bash-completion's.

# The tables registered in the dictionary of directory $1 ("" for the
# current one), one a line, read from tabdict's listing.  A dictionary that
# another run keeps locked is given up on after two seconds.
_tabcatlg_tables() {
  local dir=$1 line name i c
  command -v tabdict >/dev/null 2>&1 || return 0
  local -a list=(tabdict)
  [[ -n $dir ]] && list+=(-C "$dir")
  command -v timeout >/dev/null 2>&1 && list=(timeout 2 "${list[@]}")
  while IFS= read -r line; do
    [[ $line == table,* ]] || continue
    line=${line#table,}
    if [[ $line != \"* ]]; then
      printf '%s\n' "${line%%,*}"
      continue
    fi
    # A quoted value: a doubled quote inside stands for one.
    name=
    for ((i = 1; i < ${#line}; i++)); do
      c=${line:i:1}
      if [[ $c == \" ]]; then
        [[ ${line:i+1:1} == \" ]] || break
        ((i++))
      fi
      name+=$c
    done
    printf '%s\n' "$name"
  done < <("${list[@]}" list --csv 2>/dev/null)
}

# Sets COMPREPLY to the lines of standard input that begin with $1, ignoring
# case (tabcatlg upper-cases table names).
_tabcatlg_matching() {
  local prefix=$1 word
  COMPREPLY=()
  while IFS= read -r word; do
    [[ -n $word ]] || continue
    if [[ ${word^^} == "${prefix^^}"* ]]; then
      COMPREPLY+=("$word")
    fi
  done
}

# The dictionary's own files, which INIT makes beside the user's data: no
# data or index file to register.
_tabcatlg_dictionary=" SQLTABLE.DBF SQLCOLMN.DBF SQLINDEX.DBF TABLE.NDX CREATOR.NDX CRTB.NDX CTABLE.NDX \
CCOLUMN.NDX CCRTB.NDX CRTBCL.NDX CRTBPS.NDX OWNTBNM.NDX OWNTB.NDX "

# The names that begin with $1, one a line, its last part matched in any
# case as tabcatlg opens files (a ~ in front: as the shell completes it).
_tabcatlg_names() {
  local cur=$1 f restore
  if [[ $cur == "~"* ]]; then
    compgen -f -- "$cur"
    return
  fi
  restore=$(shopt -p nocaseglob nullglob)
  shopt -s nocaseglob nullglob
  for f in "$cur"*; do
    printf '%s\n' "$f"
  done
  eval "$restore"
}

# Sets COMPREPLY to the directories and the files whose names end in .$2
# (any case; no $2: every file) that begin with $1.
_tabcatlg_files() {
  local cur=$1 ext=${2-} f base
  COMPREPLY=()
  compopt -o filenames 2>/dev/null
  while IFS= read -r f; do
    if [[ -z $ext || -d $f ]]; then
      COMPREPLY+=("$f")
      continue
    fi
    base=${f##*/}
    if [[ ${f,,} == *."${ext,,}" && $_tabcatlg_dictionary != *" ${base^^} "* ]]; then
      COMPREPLY+=("$f")
    fi
  done < <(_tabcatlg_names "$cur")
}

# The words of a command word or option, written as the user began it: the
# first character as typed (any works; - when none is), the rest in the case
# of its first letter typed.
_tabcatlg_words() {
  local cur=$1 word
  shift
  local lead=${cur:0:1} typed=${cur:1}
  [[ -n $lead ]] || lead=-
  COMPREPLY=()
  for word in "$@"; do
    [[ $word == "${typed^^}"* ]] || continue
    if [[ -n $typed && ${typed:0:1} == [a-z] ]]; then
      COMPREPLY+=("$lead${word,,}")
    else
      COMPREPLY+=("$lead$word")
    fi
  done
}

# The option $2 of the script options (S or O) for the word $1, or the file
# names written onto it once the word goes past the option (-Oreport.txt).
_tabcatlg_option() {
  local cur=$1 option=$2
  if [[ ${#cur} -gt 2 && ${cur:1:1} == [${option^^}${option,,}] ]]; then
    _tabcatlg_files "${cur:2}"
    COMPREPLY=("${COMPREPLY[@]/#/${cur:0:2}}")
  else
    _tabcatlg_words "$cur" "$option"
  fi
}

_tabcatlg() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local command=${COMP_WORDS[1]} previous=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    case ${cur:1:1} in
      [SsOo]) _tabcatlg_option "$cur" "${cur:1:1}" ;;
      *) _tabcatlg_words "$cur" INIT TA TD IA ID S O ;;
    esac
    return 0
  fi
  local word=${command:1}
  case ${word^^} in
    TA)
      case $COMP_CWORD in
        2) _tabcatlg_files "$cur" dbf ;;
        3)
          # A new table: the data file's name is the usual choice.
          local data=${COMP_WORDS[2]##*[/\\]}
          [[ -n $data ]] && _tabcatlg_matching "$cur" <<<"${data%.*}"
          COMPREPLY=("${COMPREPLY[@]^^}")
          ;;
      esac
      ;;
    TD)
      ((COMP_CWORD == 2)) && _tabcatlg_matching "$cur" < <(_tabcatlg_tables "")
      ;;
    IA | ID)
      case $COMP_CWORD in
        2) _tabcatlg_files "$cur" ndx ;;
        3) _tabcatlg_matching "$cur" < <(_tabcatlg_tables "") ;;
      esac
      ;;
    S* | O*)
      # -S script [-O report] or -O report -S script, each name also
      # written onto its option.
      local other=O
      [[ ${word^^} == O* ]] && other=S
      # The word where the other option stands.
      local second=3
      ((${#word} > 1)) && second=2
      if ((COMP_CWORD == second - 1)); then
        _tabcatlg_files "$cur"
      elif ((COMP_CWORD == second)); then
        _tabcatlg_option "$cur" "$other"
      elif ((COMP_CWORD == second + 1)); then
        local letter=${previous:1}
        [[ ${letter^^} == "$other" ]] && _tabcatlg_files "$cur"
      fi
      ;;
  esac
  return 0
}

_tabdict() {
  local cur=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}
  local i command= dir=
  COMPREPLY=()
  # The options before the command, then the command word.
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      -C)
        ((i++))
        dir=${COMP_WORDS[i]}
        ;;
      -*) ;;
      *)
        command=${COMP_WORDS[i]}
        break
        ;;
    esac
  done
  if [[ $previous == -C && -z $command ]]; then
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$cur")
    return 0
  fi
  # A ~ in the directory stands for the home directory, as for the shell.
  [[ $dir == "~"* ]] && dir=$HOME${dir:1}
  local -a words=()
  case $command in
    "")
      if [[ $cur == -* ]]; then
        words=(-C --help --version)
      else
        words=(list check repair)
      fi
      ;;
    list)
      if [[ $cur == -* ]]; then
        words=(--csv --json --help)
      else
        # One table at most.
        for ((i++; i < COMP_CWORD; i++)); do
          [[ ${COMP_WORDS[i]} == -* ]] || return 0
        done
        _tabcatlg_matching "$cur" < <(_tabcatlg_tables "$dir")
        return 0
      fi
      ;;
    check | repair) [[ $cur == -* ]] && words=(--help) ;;
    *) return 0 ;;
  esac
  mapfile -t COMPREPLY < <(compgen -W "${words[*]}" -- "$cur")
  return 0
}

complete -F _tabcatlg tabcatlg
complete -F _tabdict tabdict
