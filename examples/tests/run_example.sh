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
# The library's messages reach the terminal readable: in a directory without
# hospital.ini, the message is shown in UTF-8 under a UTF-8 locale.
mkdir "$work/empty"
err=$(cd "$work/empty" && LC_ALL=C.UTF-8 "$@" MZEMPTY 2>&1 >/dev/null) && fail "connected without hospital.ini"
grep -q "^\[medsettle\] 找不到配置文件$work/empty/hospital.ini$" <<<"$err" || { echo "$err"; fail "the message is not shown in UTF-8"; }
