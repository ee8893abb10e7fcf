#!/usr/bin/env bash
# check_package.sh DEB_DIR EXAMPLES_DIR: the Debian packages `./run package`
# built into DEB_DIR: their control fields and files; installed with apt-get
# into a scratch root (nothing outside it changes, no chroot or container);
# the guide's three ways of putting the vendor's reader library in the
# emulator's place, each with its undo, run as the guide writes them; the
# packages' own tests (debian/tests), the examples, the manual page and the
# completion from the installed files alone; then the purge, which must leave
# the root as it was.
set -euo pipefail
debs=$(cd "$1" && pwd) examples=$2
top=$(cd "$examples/.." && pwd)
source "$examples/tests/counter.sh"
# apt and dpkg install as root; another user's run is under fakeroot (the
# files in the scratch root are then the user's own).
if [ "$(id -u)" -ne 0 ]; then exec fakeroot -- bash "$0" "$@"; fi
unset MEDSETTLE_DATA_DIR
# No library but the installed ones (fakeroot's own preload aside).
LD_LIBRARY_PATH=$(tr ':' '\n' <<<"${LD_LIBRARY_PATH:-}" | grep /libfakeroot | paste -sd: || true)
[ -n "$LD_LIBRARY_PATH" ] && export LD_LIBRARY_PATH || unset LD_LIBRARY_PATH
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
# The headers only in their own directory.
! grep -Eq '^\./usr/include/[^/]+$' <<<"$(contents libmedsettle-dev)" || fail "a header at the top of /usr/include"
# The loader's cache is refreshed by the ldconfig trigger, not by maintainer
# scripts.
for p in libmedsettle0 libsealkit0; do
  dpkg-deb --ctrl-tarfile "$(deb $p)" | tar -xO ./triggers | grep -qx 'activate-noawait ldconfig' ||
    fail "$p has no ldconfig trigger"
done
for p in $(cd "$debs" && ls ./*.deb); do
  ! dpkg-deb --ctrl-tarfile "$debs/$p" | tar -xO --wildcards './*inst' './*rm' 2>/dev/null | grep -q ldconfig ||
    fail "$p calls ldconfig from a maintainer script"
done
for f in bin/medsettle share/man/man1/medsettle.1.gz share/bash-completion/completions/medsettle \
         share/medsettle/sqlite.sql share/medsettle/demo/tbl_ick.csv share/doc/medsettle/copyright; do
  grep -qx "./usr/$f" <<<"$(contents medsettle)" || fail "medsettle lacks /usr/$f"
done

# A scratch root that apt and dpkg install into, their maintainer scripts run
# outside a chroot with DPKG_ROOT (update-alternatives and dpkg-divert follow
# it): nothing on this machine changes. The system libraries the packages
# depend on are entries of the root's status file without files, so that the
# packages' dependencies among themselves are checked for real.
root=$work/root
r=$root/usr
lib=$r/lib/$ma
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/alternatives" \
  "$root/etc/alternatives" "$root/var/log" "$root/opt" "$root/etc/apt/apt.conf.d" "$root/etc/apt/preferences.d" \
  "$root/etc/apt/sources.list.d" "$root/var/cache/apt/archives/partial" "$root/var/lib/apt/lists/partial"
touch "$root/etc/apt/sources.list" "$root/var/lib/dpkg/diversions"
ours=" libmedsettle0 libsealkit0 medsettle-emulator libmedsettle-dev medsettle "
for p in $ours; do
  dpkg-deb -f "$(deb $p)" Depends Pre-Depends | sed 's/^[A-Za-z-]*: //' | tr ',' '\n' |
    sed -E 's/\|.*//; s/\(.*//; s/:any//; s/[[:space:]]//g'
done | sort -u | while read -r p; do
  [ -n "$p" ] && [[ $ours != *" $p "* ]] || continue
  dpkg-query -W -f='Package: ${Package}\nStatus: install ok installed\nVersion: ${Version}\n'\
'Architecture: ${Architecture}\nMulti-Arch: ${Multi-Arch}\nMaintainer: the host\n'\
'Description: the host'"'"'s package\n\n' "$p" || fail "$p is not installed here"
  touch "$root/var/lib/dpkg/info/$p.list" "$root/var/lib/dpkg/info/$p:$arch.list"
done | sed '/^Multi-Arch: $/d' >"$root/var/lib/dpkg/status"
# before: the root's tree but for the package tools' own records and settings.
root_tree() {
  (cd "$root" && find . -mindepth 1 -printf '%p %y\n' | grep -Ev '^\./(var/(lib/dpkg|lib/apt|cache/apt|log)|etc/apt)/' | sort)
}
root_tree >"$work/before"
# apt's whole configuration is the root's own (APT_CONFIG is read before
# anything else): none of this machine's hooks runs.
cat >"$root/etc/apt/apt.conf" <<CONF
Dir "$root/";
Dir::Etc "$root/etc/apt/";
Dir::Etc::Parts "$root/etc/apt/apt.conf.d/";
Dir::Log "$root/var/log/apt/";
DPkg::Options { "--root=$root"; "--force-script-chrootless"; "--log=$root/var/log/dpkg.log"; };
Debug::NoLocking "true";
APT::Sandbox::User "root";
APT::Install-Recommends "false";
CONF
apt_root() {
  APT_CONFIG=$root/etc/apt/apt.conf timeout 120 apt-get -y "$@" >>"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; return 1; }
}
apt_root install "$(deb libmedsettle0)" "$(deb libsealkit0)" "$(deb medsettle-emulator)" \
  "$(deb medsettle)" "$(deb libmedsettle-dev)" || fail "apt-get install of the packages"
installed() { dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Package} ${db:Status-Abbrev}\n' "$@" 2>/dev/null; }
for p in $ours; do
  [ "$(installed $p)" = "$p ii " ] || fail "$p is not installed in the scratch root: $(installed $p)"
done
# No reader package of the site's own: the emulator is the reader, and the
# installation says so.
grep -q "^medsettle-emulator: the card reader is the emulator" "$work/apt.log" ||
  fail "the install did not say the reader is the emulator"

# Hardening from dpkg-buildflags in every binary: full RELRO (BIND_NOW), the
# stack protector, a position-independent command, and _FORTIFY_SOURCE: a
# binary that calls a libc function with a checked variant calls at least
# one checked one.
elfs=$(find "$r" -type f \( -name '*.so*' -o -path '*/bin/*' \))
[ "$(wc -l <<<"$elfs")" -eq 4 ] || fail "not the four binaries: $elfs"
for f in $elfs; do
  n=${f#"$root"}
  readelf -lW "$f" | grep -q GNU_RELRO || fail "$n: no RELRO"
  readelf -dW "$f" | grep -Eq '\(FLAGS\) +BIND_NOW' || fail "$n: no BIND_NOW"
  imports=$(readelf --dyn-syms -W "$f" | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }')
  grep -qx __stack_chk_fail <<<"$imports" || fail "$n: no stack protector"
  if grep -Eqx '(v?s?n?printf|fprintf|strn?cpy|strcat|fgets|read)' <<<"$imports"; then
    grep -Eq '^__.*_chk$' <<<"$imports" || fail "$n: not built with _FORTIFY_SOURCE"
  fi
done
readelf -dW "$r/bin/medsettle" | grep -Eq '\(FLAGS_1\) .*PIE' || fail "the command is not PIE"

# in_root LINK: where a chain of absolute links inside the root ends.
in_root() {
  local p=$1 t
  while [ -L "$p" ]; do
    t=$(readlink "$p")
    case $t in /*) p=$root$t ;; *) p=$(dirname "$p")/$t ;; esac
  done
  echo "$p"
}
emulator=$lib/medsettle-emulator/libcomm.so.0
cp "$emulator" "$work/emulator.so"
# reader_is FILE: the soname in the root leads to a copy of FILE.
reader_is() { cmp -s "$(in_root "$lib/libcomm.so.0")" "$1"; }
reader_is "$work/emulator.so" || fail "libcomm.so.0 does not lead to the emulator after the install"

# The guide's three ways to put the vendor's reader in the emulator's place,
# each followed by its undo, run as the guide writes them in the site's
# directory; only the commands they need are on the PATH, and those given
# an absolute path (install, rm) get it inside the root.
site=$work/site
mkdir -p "$site/vendor" "$work/rbin"
printf '#include <comm.h>\nint32_t GetNew(int32_t c, char *s, char *n, char *d, int32_t t) '\
'{ (void)c, (void)s, (void)n, (void)d, (void)t; return -6; }\n' >"$work/vendor.c"
cc -shared -fPIC -I"$r/include/medsettle" -Wl,-soname,libcomm.so.0 -o "$site/vendor/libcomm.so.0" \
  "$work/vendor.c" || fail "the vendor library does not build"
ln -s "$(deb medsettle-emulator)" "$site/"
printf '#!/bin/sh\nexec "$@"\n' >"$work/rbin/sudo"
for c in install rm mkdir rmdir; do
  printf '#!/bin/bash\na=()\nfor x in "$@"; do case $x in /*) a+=("$DPKG_ROOT$x") ;; *) a+=("$x") ;; esac; done\n'\
'exec %s "${a[@]}"\n' "$(command -v $c)" >"$work/rbin/$c"
done
# (the tools themselves run with the whole PATH)
for c in update-alternatives dpkg-divert dpkg-deb dpkg-architecture cat; do
  printf '#!/bin/sh\nPATH=%s exec %s "$@"\n' "$PATH" "$(command -v $c)" >"$work/rbin/$c"
done
printf '#!/bin/sh\nexec %s --root="$DPKG_ROOT" "$@"\n' "$(command -v dpkg)" >"$work/rbin/dpkg"
{ printf '#!/bin/bash\nPATH=%s root=$DPKG_ROOT work=%q\n' "$PATH" "$work"; declare -f apt_root
  printf 'apt_root "$@"\n'; } >"$work/rbin/apt-get"
chmod +x "$work"/rbin/*
guide=$r/share/doc/medsettle/integration.md.gz
# recipe_text NAME: the guide's shell block after <!-- reader: NAME -->.
recipe_text() {
  zcat "$guide" | awk -v m="<!-- reader: $1 -->" '$0 == m { on = 1; next } on && /^```sh$/ { on = 0; b = 1; next }
                                                b && /^```$/ { b = 0 } b' 
}
fakeroot_env=()
for v in FAKEROOTKEY LD_PRELOAD LD_LIBRARY_PATH; do [ -z "${!v:-}" ] || fakeroot_env+=("$v=${!v}"); done
recipe() {
  local block
  block=$(recipe_text "$1")
  [ -n "$block" ] || fail "the guide has no recipe '$1'"
  ! grep -Eq '>[[:space:]]*/' <<<"$block" || fail "the recipe '$1' writes outside its directory"
  (cd "$site" && env -i PATH="$work/rbin" DPKG_ROOT="$root" "${fakeroot_env[@]}" \
     "$BASH" -euo pipefail -c "$(recipe_text setup)"$'\n'"$block") >>"$work/recipes.log" 2>&1 ||
    { cat "$work/recipes.log" >&2; fail "the guide's recipe '$1' failed"; }
}
for way in alternatives package divert; do
  [ "$way" != package ] || recipe package-build
  recipe $way
  reader_is "$site/vendor/libcomm.so.0" || fail "after the guide's '$way', libcomm.so.0 is not the vendor's"
  recipe $way-undo
  reader_is "$work/emulator.so" || fail "after the undo of '$way', libcomm.so.0 is not the emulator"
  [ -z "$(ls -A "$root/opt")" ] || fail "the undo of '$way' left $(cd "$root" && find opt)"
  [ ! -s "$root/var/lib/dpkg/diversions" ] || fail "the undo of '$way' left a diversion"
  [ "$(ls "$root/var/lib/dpkg/alternatives")" = "libcomm.so.0-$ma" ] ||
    fail "the undo of '$way' left the alternatives $(ls "$root/var/lib/dpkg/alternatives")"
done
[ -z "$(installed vendor-reader)" ] || fail "the vendor's package is still there: $(installed vendor-reader)"

# update-alternatives' links are absolute (they name /etc/alternatives): for
# running from the scratch root, the same link relative until the purge.
ln -sfn medsettle-emulator/libcomm.so.0 "$lib/libcomm.so.0"

# loaded_from BINARY SONAME: the file the dynamic loader picks for SONAME.
loaded_from() { realpath "$(ldd "$1" | awk -v so="$2" '$1 == so { print $3 }')"; }
for so in libsealkit.so.0 libcomm.so.0; do
  [ "$(loaded_from "$r/bin/medsettle" $so)" = "$(realpath "$lib/$so")" ] ||
    fail "the unpacked command does not load the unpacked $so"
done
# The command carries the library's code itself: a libmedsettle.so.0 loaded
# beside it would be a second copy (docs/development.md).
! ldd "$r/bin/medsettle" | grep -q 'libmedsettle\.so' || fail "the unpacked command loads libmedsettle.so.0 as well"
[ "$(loaded_from "$lib/libmedsettle.so.0" libcomm.so.0)" = "$lib/medsettle-emulator/libcomm.so.0" ] ||
  fail "the unpacked library does not load the emulator beside it (RUNPATH)"

# The installed .pc says prefix=/usr in plain paths, as Debian's own do.
pc=$lib/pkgconfig/medsettle.pc
grep -qx 'prefix=/usr' "$pc" && grep -qx "libdir=\${exec_prefix}/lib/$ma" "$pc" &&
  grep -qx 'includedir=${prefix}/include' "$pc" || fail "medsettle.pc: $(cat "$pc")"
# The packages' own tests (debian/tests, autopkgtest's), on the installed
# files: the demo and the C example built with pkg-config, the scratch root
# its sysroot.
export PKG_CONFIG_PATH=$lib/pkgconfig PKG_CONFIG_SYSROOT_DIR=$root
for t in demo c-caller; do
  mkdir -p "$work/autopkgtest/$t"
  (cd "$top" && PATH=$r/bin:$PATH AUTOPKGTEST_TMP=$work/autopkgtest/$t LDFLAGS="-Wl,-rpath,$lib" \
     timeout 300 "$top/debian/tests/$t") >"$work/autopkgtest/$t.log" 2>&1 ||
    { cat "$work/autopkgtest/$t.log"; fail "the package test $t failed"; }
done

# The unpacked command reads the unpacked DDL, not a copy elsewhere (the
# probe goes first: the file's optional extensions follow the schema).
sed -i '1i create table pkg_probe (x integer);' "$r/share/medsettle/sqlite.sql"
mkdir -p "$work/probe"
printf '[probe_%s]\nDriver=SQLite3\nDatabase=%s\n' $$ "$work/probe/p.db" >"$work/probe/odbc.ini"
ODBCINI=$work/probe/odbc.ini "$r/bin/medsettle" db init --dsn "probe_$$" >/dev/null || fail "db init"
python3 -c 'import sqlite3, sys
sys.exit(0 if sqlite3.connect(sys.argv[1]).execute("select count(*) from sqlite_master where name = ?", ("pkg_probe",)).fetchone()[0] == 1 else 1)' \
  "$work/probe/p.db" || fail "the unpacked command did not use share/medsettle/sqlite.sql"
sed -i '1d' "$r/share/medsettle/sqlite.sql"

# The examples against the unpacked library: C through find_package, Python
# through ctypes.
cmake -S "$r/share/doc/medsettle/examples/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$r" \
  >"$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; fail "find_package(medsettle) failed"; }
cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1 ||
  { cat "$work/consumer.log"; fail "the example does not build with find_package"; }
grep -q "libmedsettle.so.0 => $lib/libmedsettle.so.0" <<<"$(ldd "$work/consumer/outpatient")" ||
  fail "the CMake-built example does not load the unpacked library"
make_counter "$work/desk2" "$r/bin/medsettle"
run_visit "$work/desk2" "$r/bin/medsettle" "$work/consumer/outpatient"
make_counter "$work/desk3" "$r/bin/medsettle"
run_visit "$work/desk3" "$r/bin/medsettle" env MEDSETTLE_LIBRARY="$lib/libmedsettle.so.0" \
  python3 "$r/share/doc/medsettle/examples/outpatient.py"

# The C API's pages in libmedsettle-dev: man 3 ic_write, and a function told
# on another's page through its link.
for f in ic_write get_zlzfbl medsettle_set_message_handler; do
  MANPATH=$r/share/man man -P cat 3 "$f" 2>/dev/null | grep -q "^NAME" || fail "man 3 $f"
done
grep -qx "./usr/share/man/man3/ic_write.3.gz" <<<"$(contents libmedsettle-dev)" || fail "libmedsettle-dev lacks man 3 ic_write"
# The installed manual page and completion cover every command and option.
bash "$top/tests/docs/man_completion.sh" "$r/bin/medsettle" "$r/share/man/man1/medsettle.1.gz" \
  "$r/share/bash-completion/completions/medsettle" >/dev/null
# Purging the packages leaves the root as it was, with no diversion and no
# alternative.
ln -sfn "/etc/alternatives/libcomm.so.0-$ma" "$lib/libcomm.so.0"
# shellcheck disable=SC2086
apt_root purge $ours || fail "apt-get purge of the packages"
root_tree | diff "$work/before" - >&2 || fail "purging the packages left files behind"
[ ! -s "$root/var/lib/dpkg/diversions" ] || fail "purging left a diversion"
[ -z "$(ls "$root/var/lib/dpkg/alternatives")" ] || fail "purging left an alternative"
for p in $ours; do [ -z "$(installed $p)" ] || fail "purging left $p: $(installed $p)"; done
echo "debian_package: ok"
