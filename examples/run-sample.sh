#!/bin/sh
# Runs the built tabcatlg on the bundled sample (parts.dbf and its index
# parts.ndx): INIT, TA and IA in a fresh temporary directory, then lists what
# the dictionary holds.  Builds nothing: build first with
#   cmake --workflow --preset default
# The program is taken from build/bin/, or from $TABCATLG when set.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tool=${TABCATLG:-$here/../build/bin/tabcatlg}
if [ ! -x "$tool" ]; then
  echo "run-sample.sh: no program at $tool (build it first, or set TABCATLG)" >&2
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
echo "The dictionary in $work now holds:"
python3 - <<'PY'
# A plain dBASE III reader (standard library only) for the three tables.
import struct
for table in ("SQLTABLE", "SQLCOLMN", "SQLINDEX"):
    with open(table + ".DBF", "rb") as f:
        data = f.read()
    count, header, length = struct.unpack_from("<IHH", data, 4)
    fields, at = [], 32
    while data[at] != 0x0D:
        name = data[at:at + 11].split(b"\0")[0].decode()
        fields.append((name, data[at + 16]))
        at += 32
    print("\n%s (%d rows)" % (table.lower(), count))
    print("  " + " | ".join(name for name, _ in fields))
    for n in range(count):
        rec = data[header + n * length: header + (n + 1) * length]
        pos, values = 1, []
        for _, width in fields:
            values.append(rec[pos:pos + width].decode("latin-1").strip())
            pos += width
        print("  " + " | ".join(values) + ("  (deleted)" if rec[:1] == b"*" else ""))
PY
