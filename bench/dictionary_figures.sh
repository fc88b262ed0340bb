#!/usr/bin/env bash
# Builds the default configuration and prints the README's table of figures:
# time per TA line and per TD, and their peak memory, against the size of the
# dictionary.  The dictionaries are filled once (under eatmydata) and kept in
# $TMPDIR/tabcatlg-dictionary-bench; filling 100,000 tables takes minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default --target dictionary_bench >/dev/null
build/bin/dictionary_bench --table
