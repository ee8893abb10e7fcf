#!/usr/bin/env bash
# check_package.sh DEB_DIR EXAMPLES_DIR: the Debian packages `./run package`
# built into DEB_DIR: their control fields and files; unpacked into a scratch
# root, the emulator's maintainer scripts and the reader library's
# replacement through update-alternatives and its undo; then the demo, both
# examples, the manual page and the completion from the unpacked files alone.
set -euo pipefail
debs=$(cd "$1" && pwd) examples=$2
top=$(cd "$examples/.." && pwd)
source "$examples/tests/counter.sh"
unset MEDSETTLE_DATA_DIR LD_LIBRARY_PATH
work=$(mktemp -d /tmp/medsettle-package.XXXXXX)
trap 'rm -rf "$work"' EXIT

arch=$(dpkg --print-architecture)
ma=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
deb() { echo "$debs/${1}_${version}_$arch.deb"; }
field() { dpkg-deb -f "$(deb "$1")" "$2"; }
for p in libmedsettle0 libsealkit0 medsettle-emulator libmedsettle-dev medsettle; do
  [ -f "$(deb $p)" ] || fail "no package $p"
  [ -f "$(deb $p-dbgsym)" ] || [ $p = libmedsettle-dev ] || fail "no debug symbols package for $p"
done

# The runtime, emulator and development packages install side by side for
# several architectures; the command is one per system.
for p in libmedsettle0 libsealkit0 medsettle-emulator libmedsettle-dev; do
  [ "$(field $p Multi-Arch)" = same ] || fail "$p is not Multi-Arch: same"
done
[ "$(field medsettle-emulator Provides)" = medsettle-reader ] || fail "the emulator does not provide medsettle-reader"
# Whatever provides the reader library satisfies the library and the command.
for p in libmedsettle0 medsettle; do
  grep -q 'medsettle-emulator (>= [^)]*) | medsettle-reader' <<<"$(field $p Depends)" ||
    fail "$p does not accept another reader library: $(field $p Depends)"
  grep -qw libodbc2 <<<"$(field $p Depends)" || fail "$p does not depend on libodbc2"
done
grep -q 'libsealkit0 (>= ' <<<"$(field libmedsettle0 Depends)" || fail "libmedsettle0 lacks libsealkit0"
for r in unixodbc libsqliteodbc odbc-postgresql; do
  grep -qw -- "$r" <<<"$(field medsettle Recommends)" || fail "medsettle does not recommend $r"
done
# Each runtime library is in the package its soname names, the link-time
# names only in the development package.
contents() { dpkg-deb -c "$(deb "$1")" | awk '{ print $6 }'; }
grep -qx "./usr/lib/$ma/libmedsettle.so.0.1.0" <<<"$(contents libmedsettle0)" || fail "libmedsettle0's library"
grep -qx "./usr/lib/$ma/libsealkit.so.0.1.0" <<<"$(contents libsealkit0)" || fail "libsealkit0's library"
grep -qx "./usr/lib/$ma/medsettle-emulator/libcomm.so.0" <<<"$(contents medsettle-emulator)" || fail "the emulator's library"
for p in libmedsettle0 libsealkit0 medsettle-emulator medsettle; do
  ! grep -q '\.so$' <<<"$(contents $p)" || fail "$p holds a link-time .so name"
done
for f in include/medsettle/medsettle.h include/medsettle/sealkit.h include/medsettle/comm.h \
         "lib/$ma/libmedsettle.so" "lib/$ma/pkgconfig/medsettle.pc" \
         "lib/$ma/cmake/medsettle/medsettleConfig.cmake"; do
  grep -qx "./usr/$f" <<<"$(contents libmedsettle-dev)" || fail "libmedsettle-dev lacks /usr/$f"
done
for f in bin/medsettle share/man/man1/medsettle.1.gz share/bash-completion/completions/medsettle \
         share/medsettle/sqlite.sql share/medsettle/demo/tbl_ick.csv share/doc/medsettle/copyright; do
  grep -qx "./usr/$f" <<<"$(contents medsettle)" || fail "medsettle lacks /usr/$f"
done

root=$work/root
for p in libmedsettle0 libsealkit0 medsettle-emulator libmedsettle-dev medsettle; do
  dpkg -x "$(deb $p)" "$root"
done
r=$root/usr
lib=$r/lib/$ma

# The emulator's maintainer scripts in the scratch root (update-alternatives
# follows DPKG_ROOT): configure links the soname to the emulator.
dpkg-deb -e "$(deb medsettle-emulator)" "$work/emulator.ctl"
mkdir -p "$root/var/lib/dpkg/alternatives" "$root/etc/alternatives" "$root/var/log"
ua() { DPKG_ROOT=$root update-alternatives --log "$work/alternatives.log" "$@"; }
DPKG_ROOT=$root sh "$work/emulator.ctl/postinst" configure >/dev/null || fail "the emulator's postinst"
# in_root LINK: where a chain of absolute links inside the root ends.
in_root() {
  local p=$1 t
  while [ -L "$p" ]; do
    t=$(readlink "$p")
    case $t in /*) p=$root$t ;; *) p=$(dirname "$p")/$t ;; esac
  done
  echo "$p"
}
[ "$(in_root "$lib/libcomm.so.0")" = "$lib/medsettle-emulator/libcomm.so.0" ] ||
  fail "libcomm.so.0 does not lead to the emulator after configure"

# A site's reader library through update-alternatives, and its undo.
mkdir -p "$root/opt/vendor"
printf '#include <comm.h>\nint32_t GetNew(int32_t c, char *s, char *n, char *d, int32_t t) '\
'{ (void)c, (void)s, (void)n, (void)d, (void)t; return -6; }\n' >"$work/vendor.c"
cc -shared -fPIC -I"$r/include/medsettle" -Wl,-soname,libcomm.so.0 -o "$root/opt/vendor/libcomm.so.0" \
  "$work/vendor.c" || fail "the vendor library does not build"
ua --install "/usr/lib/$ma/libcomm.so.0" "libcomm.so.0-$ma" /opt/vendor/libcomm.so.0 50 >/dev/null
[ "$(in_root "$lib/libcomm.so.0")" = "$root/opt/vendor/libcomm.so.0" ] || fail "the vendor's library did not take over"
ua --remove "libcomm.so.0-$ma" /opt/vendor/libcomm.so.0 >/dev/null
[ "$(in_root "$lib/libcomm.so.0")" = "$lib/medsettle-emulator/libcomm.so.0" ] ||
  fail "removing the vendor's alternative did not bring the emulator back"

# Removing the emulator leaves neither the link nor the alternative.
DPKG_ROOT=$root sh "$work/emulator.ctl/prerm" remove >/dev/null || fail "the emulator's prerm"
[ ! -e "$lib/libcomm.so.0" ] && [ ! -L "$lib/libcomm.so.0" ] || fail "prerm left libcomm.so.0"
[ ! -e "$root/var/lib/dpkg/alternatives/libcomm.so.0-$ma" ] || fail "prerm left the alternative"
DPKG_ROOT=$root sh "$work/emulator.ctl/postinst" configure >/dev/null
# update-alternatives' links are absolute (they name /etc/alternatives): for
# running from the scratch root, the same link relative.
ln -sfn medsettle-emulator/libcomm.so.0 "$lib/libcomm.so.0"

# loaded_from BINARY SONAME: the file the dynamic loader picks for SONAME.
loaded_from() { realpath "$(ldd "$1" | awk -v so="$2" '$1 == so { print $3 }')"; }
for so in libmedsettle.so.0 libsealkit.so.0 libcomm.so.0; do
  [ "$(loaded_from "$r/bin/medsettle" $so)" = "$(realpath "$lib/$so")" ] ||
    fail "the unpacked command does not load the unpacked $so"
done
[ "$(loaded_from "$lib/libmedsettle.so.0" libcomm.so.0)" = "$lib/medsettle-emulator/libcomm.so.0" ] ||
  fail "the unpacked library does not load the emulator beside it (RUNPATH)"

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

# The examples against the unpacked library: C through pkg-config and through
# find_package, Python through ctypes.
export PKG_CONFIG_PATH=$lib/pkgconfig
# shellcheck disable=SC2046
cc -Wall -Wextra -Werror -o "$work/outpatient" "$r/share/doc/medsettle/examples/outpatient.c" \
  $(pkg-config --cflags --libs medsettle) -Wl,-rpath,"$lib" || fail "the example does not build with pkg-config"
cmake -S "$r/share/doc/medsettle/examples/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$r" \
  >"$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; fail "find_package(medsettle) failed"; }
cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1 ||
  { cat "$work/consumer.log"; fail "the example does not build with find_package"; }
grep -q "libmedsettle.so.0 => $lib/libmedsettle.so.0" <<<"$(ldd "$work/consumer/outpatient")" ||
  fail "the CMake-built example does not load the unpacked library"
make_counter "$work/desk1" "$r/bin/medsettle"
run_visit "$work/desk1" "$r/bin/medsettle" "$work/outpatient"
make_counter "$work/desk2" "$r/bin/medsettle"
run_visit "$work/desk2" "$r/bin/medsettle" "$work/consumer/outpatient"
make_counter "$work/desk3" "$r/bin/medsettle"
run_visit "$work/desk3" "$r/bin/medsettle" env MEDSETTLE_LIBRARY="$lib/libmedsettle.so.0" \
  python3 "$r/share/doc/medsettle/examples/outpatient.py"

# The installed manual page and completion cover every command and option.
bash "$top/tests/docs/man_completion.sh" "$r/bin/medsettle" "$r/share/man/man1/medsettle.1.gz" \
  "$r/share/bash-completion/completions/medsettle" >/dev/null
echo "debian_package: ok"
