#!/usr/bin/env bash
# man3_pages.sh SOURCE_DIR: every function of medsettle.h and sealkit.h has
# its section-3 page (man/NAME.3, or a .so page naming the page that tells
# it; encrypt and decrypt, whose names the C library's pages hold, are told
# in sealkit(3)), and every page renders without a warning.
set -euo pipefail
src=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d /tmp/medsettle-man3.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/man3"
cp "$src"/man/*.3 "$work/man3/"
functions=$(sed -nE 's/^(MEDSETTLE|SEALKIT)_API [^(]*[ *]([a-zA-Z_]+)\(.*/\2/p' "$src/include/medsettle.h" "$src/include/sealkit.h")
[ "$(wc -l <<<"$functions")" -ge 20 ] || fail "found only these functions in the headers: $functions"
for f in $functions; do
  case $f in
    encrypt|decrypt) grep -q "^\.B $f\$" "$src/man/sealkit.3" || fail "sealkit(3) does not tell $f" ;;
    *) [ -f "$work/man3/$f.3" ] || fail "no page man/$f.3" ;;
  esac
done
for page in "$work"/man3/*.3; do
  name=$(basename "$page" .3)
  out=$(cd "$work" && LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=all -l "man3/$name.3" 2>&1 >"$work/out") ||
    fail "$name.3 does not render: $out"
  [ -z "$out" ] || fail "$name.3: $out"
  grep -q "^NAME" "$work/out" && grep -q "$name" "$work/out" || fail "$name.3 does not name $name"
done
echo "man3 pages: $(wc -w <<<"$functions") functions"
