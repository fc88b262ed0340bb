#!/usr/bin/env bash
# bash completion of tabcatlg and tabdict: each case is a command line with
# the cursor at its end and the words the completion must offer, sorted.
#   completion_test.sh COMPLETION_SCRIPT BIN_DIR EXAMPLES_DIR
set -u
script=$1 bin=$2 examples=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PATH=$bin:$PATH

# A dictionary of PARTS, STOCK and a name that CSV must quote, among data
# and index files; in sub/ a dictionary of its own with ORDERS.
cd "$work" || exit 1
cp "$examples/parts.dbf" "$examples/parts.ndx" .
cp "$examples/parts.dbf" STOCK.DBF
mkdir sub
cp "$examples/parts.dbf" sub/Orders.Dbf
echo "-INIT" >jobs.txt
{
  tabcatlg -INIT && tabcatlg -TA parts.dbf parts && tabcatlg -TA STOCK.DBF stock &&
    tabcatlg -TA parts.dbf 'a,"b' && (cd sub && tabcatlg -INIT && tabcatlg -TA Orders.Dbf orders)
} >/dev/null || { echo "could not make the dictionaries" >&2; exit 1; }

# shellcheck source=/dev/null
source "$script"

failures=0
# check LINE EXPECTED: the completion of LINE, its words sorted and joined
# by blanks, must be EXPECTED.
check() {
  local line=$1 expected=$2 function
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  # The function the script registered for the program.
  function=$(complete -p "${COMP_WORDS[0]}" 2>/dev/null | sed -n 's/^complete -F \([^ ]*\) .*/\1/p')
  if [[ -z $function ]]; then
    echo "FAIL: no completion registered for ${COMP_WORDS[0]}"
    failures=$((failures + 1))
    return
  fi
  "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | sed '/^$/d' | paste -sd' ')
  if [[ $got != "$expected" ]]; then
    echo "FAIL: '$line' offers '$got', expected '$expected'"
    failures=$((failures + 1))
  fi
}

# Command words, in the case and with the first character the user began.
check "tabcatlg " "-IA -ID -INIT -O -S -TA -TD"
check "tabcatlg -T" "-TA -TD"
check "tabcatlg -i" "-ia -id -init"
check "tabcatlg /t" "/ta /td"
check "tabcatlg -INIT " ""
# Data files by extension in any case, and directories; the dictionary's
# own tables are no data files.
check "tabcatlg -TA " "STOCK.DBF parts.dbf sub"
check "tabcatlg -ta s" "STOCK.DBF sub"
check "tabcatlg -TA sub/" "sub/Orders.Dbf"
# A new table is named after its data file.
check "tabcatlg -TA parts.dbf " "PARTS"
check "tabcatlg -TA sub/Orders.Dbf o" "ORDERS"
# Registered tables from the dictionary, matched in any case.
check "tabcatlg -TD " 'A,"B PARTS STOCK'
check "tabcatlg -td s" "STOCK"
check "tabcatlg -TD a" 'A,"B'
# Index files, then the registered tables.
check "tabcatlg -IA " "parts.ndx sub"
check "tabcatlg -IA parts.ndx " 'A,"B PARTS STOCK'
check "tabcatlg -ID parts.ndx p" "PARTS"
# Scripts and reports, the option words and names written onto them.
check "tabcatlg -S j" "jobs.txt"
check "tabcatlg -S jobs.txt " "-O"
check "tabcatlg -S jobs.txt -O j" "jobs.txt"
check "tabcatlg -Sj" "-Sjobs.txt"
check "tabcatlg -Sjobs.txt -" "-O"
check "tabcatlg -Sjobs.txt -Oj" "-Ojobs.txt"
check "tabcatlg -O j" "jobs.txt"
check "tabcatlg -O jobs.txt " "-S"
check "tabcatlg -O jobs.txt -S j" "jobs.txt"
check "tabcatlg -S jobs.txt -O jobs.txt " ""

# tabdict: options, commands, and the tables of the dictionary it works on.
check "tabdict " "check list repair"
check "tabdict -" "--help --version -C"
check "tabdict -C " "sub"
check "tabdict -C sub " "check list repair"
check "tabdict list -" "--csv --help --json"
check "tabdict list " 'A,"B PARTS STOCK'
check "tabdict list --csv p" "PARTS"
check "tabdict list PARTS " ""
check "tabdict -C sub list " "ORDERS"
check "tabdict check -" "--help"
check "tabdict repair " ""

# Without tabdict on PATH there are no tables to offer, and no error.
PATH=/usr/bin:/bin
check "tabcatlg -TD " ""

if ((failures > 0)); then
  echo "$failures completion cases failed"
  exit 1
fi
echo "all completion cases passed"
