#!/usr/bin/env bash
# check_package.sh BUILD_DIR EXAMPLES_DIR: builds the Debian package with
# CPack, checks its control fields, unpacks it into a scratch root and runs
# the demo and the examples from the unpacked files alone.
set -euo pipefail
build=$1 examples=$2
source "$examples/tests/counter.sh"
unset MEDSETTLE_DATA_DIR LD_LIBRARY_PATH
work=$(mktemp -d /tmp/medsettle-package.XXXXXX)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb"
deb=${debs[0]}
[ "$(dpkg-deb -f "$deb" Package)" = medsettle ] || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
for d in libodbc2 libc6 libstdc++6; do
  grep -qw -- "$d" <<<"$depends" || fail "Depends lacks $d: $depends"
done
for r in unixodbc libsqliteodbc odbc-postgresql; do
  grep -qw -- "$r" <<<"$recommends" || fail "Recommends lacks $r: $recommends"
done
# The package's own libraries are inside it, not dependencies.
! grep -q 'sealkit\|libcomm\|medsettle' <<<"$depends" || fail "Depends names the package's own libraries"
contents=$(dpkg-deb -c "$deb")
grep -q '\./usr/lib/libmedsettle\.so\.0\.1\.0$' <<<"$contents" || fail "libmedsettle is not under /usr/lib"

dpkg -x "$deb" "$work/root"
r=$work/root/usr
# loaded_from BINARY SONAME: the file the dynamic loader picks for SONAME.
loaded_from() { realpath "$(ldd "$1" | awk -v so="$2" '$1 == so { print $3 }')"; }
for so in libmedsettle.so.0 libsealkit.so.0 libcomm.so.0; do
  [ "$(loaded_from "$r/bin/medsettle" $so)" = "$(realpath "$r/lib/$so")" ] ||
    fail "the unpacked command does not load the unpacked $so"
done
[ "$(loaded_from "$r/lib/libmedsettle.so.0" libcomm.so.0)" = "$(realpath "$r/lib/libcomm.so.0")" ] ||
  fail "the unpacked library does not load the unpacked libcomm (RUNPATH)"

# The demo from the unpacked files: a whole visit, refund and stay.
(cd "$work" && "$r/bin/medsettle" demo "$work/demo" >"$work/demo.log" 2>&1) ||
  { cat "$work/demo.log"; fail "the unpacked demo failed"; }
grep -q '^Done\.' "$work/demo.log" || { cat "$work/demo.log"; fail "the unpacked demo did not finish"; }

# The unpacked command reads the unpacked DDL, not a copy elsewhere.
echo 'create table pkg_probe (x integer);' >>"$r/share/medsettle/sqlite.sql"
mkdir -p "$work/probe"
printf '[probe_%s]\nDriver=SQLite3\nDatabase=%s\n' $$ "$work/probe/p.db" >"$work/probe/odbc.ini"
ODBCINI=$work/probe/odbc.ini "$r/bin/medsettle" db init --dsn "probe_$$" >/dev/null || fail "db init"
python3 -c 'import sqlite3, sys
sys.exit(0 if sqlite3.connect(sys.argv[1]).execute("select count(*) from sqlite_master where name = ?", ("pkg_probe",)).fetchone()[0] == 1 else 1)' \
  "$work/probe/p.db" || fail "the unpacked command did not use share/medsettle/sqlite.sql"
sed -i '$d' "$r/share/medsettle/sqlite.sql"

# The examples against the unpacked library.
export PKG_CONFIG_PATH=$r/lib/pkgconfig
# shellcheck disable=SC2046
cc -Wall -Wextra -Werror -o "$work/outpatient" "$r/share/doc/medsettle/examples/outpatient.c" \
  $(pkg-config --cflags --libs medsettle) -Wl,-rpath,"$r/lib" || fail "the example does not build"
make_counter "$work/desk1" "$r/bin/medsettle"
run_visit "$work/desk1" "$r/bin/medsettle" "$work/outpatient"
make_counter "$work/desk2" "$r/bin/medsettle"
run_visit "$work/desk2" "$r/bin/medsettle" env MEDSETTLE_LIBRARY="$r/lib/libmedsettle.so.0" \
  python3 "$r/share/doc/medsettle/examples/outpatient.py"
echo "debian_package: ok"
