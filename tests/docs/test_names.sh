#!/usr/bin/env bash
# test_names.sh BUILD_DIR: every test's name says what it tests, without
# bytes of memory: no "# GetParam() = ..." comment, and no TEST_P case named
# by its index alone (an instantiation without a name generator).
set -euo pipefail
names=$(ctest --test-dir "$1" -N | sed -nE 's/^ *Test +#[0-9]+: //p')
[ "$(wc -l <<<"$names")" -gt 100 ] || { echo "FAIL: ctest lists only: $names" >&2; exit 1; }
bad=$(grep -E 'GetParam|/[0-9]+$' <<<"$names" || true)
if [ -n "$bad" ]; then
  echo "FAIL: test names without a name of their own (give the instantiation a name generator):" >&2
  echo "$bad" >&2
  exit 1
fi
echo "test names: $(wc -l <<<"$names") named"
