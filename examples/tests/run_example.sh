#!/usr/bin/env bash
# run_example.sh TOOL CMD...: an outpatient visit by an example caller on a
# fresh counter desk (embedded SQLite, emulated card).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/counter.sh"
tool=$1
shift
work=$(mktemp -d /tmp/medsettle-example.XXXXXX)
trap 'rm -rf "$work"' EXIT
make_counter "$work/counter" "$tool"
run_visit "$work/counter" "$tool" "$@"
