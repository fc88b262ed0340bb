#!/bin/sh
# Runs the built tabcatlg on the bundled sample (parts.dbf and its index
# parts.ndx): INIT, TA and IA in a fresh temporary directory, then lists what
# the dictionary holds and checks it with tabdict.  Builds nothing: build first with
#   cmake --workflow --preset default
# The program is taken from build/bin/, or from $TABCATLG when set; the
# listing is made by tabdict, found beside it, or named by $TABDICT.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tool=${TABCATLG:-$here/../build/bin/tabcatlg}
if [ ! -x "$tool" ]; then
  echo "run-sample.sh: no program at $tool (build it first, or set TABCATLG)" >&2
  exit 2
fi
lister=${TABDICT:-$(dirname "$tool")/tabdict}
if [ ! -x "$lister" ]; then
  echo "run-sample.sh: no program at $lister (build it first, or set TABDICT)" >&2
  exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/parts.dbf" "$here/parts.ndx" "$work/"
cd "$work"

for command in "-INIT" "-TA parts.dbf parts" "-IA parts.ndx parts"; do
  echo "\$ tabcatlg $command"
  # shellcheck disable=SC2086  # the command's words are meant to split
  "$tool" $command || { echo "tabcatlg $command failed with exit status $?" >&2; exit 1; }
done

echo
echo "\$ tabdict list"
"$lister" list || { echo "tabdict list failed with exit status $?" >&2; exit 1; }
echo
echo "\$ tabdict check"
if "$lister" check; then
  echo "(sound)"
else
  echo "tabdict check found the problems above" >&2
  exit 1
fi
