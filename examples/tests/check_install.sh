#!/usr/bin/env bash
# check_install.sh BUILD_DIR EXAMPLES_DIR: `cmake --install` to a prefix, move
# the prefix, then build the C example against it through pkg-config and
# through find_package, and run both with the installed command and libraries
# alone (no MEDSETTLE_DATA_DIR, no LD_LIBRARY_PATH).
set -euo pipefail
build=$1 examples=$2
source "$examples/tests/counter.sh"
unset MEDSETTLE_DATA_DIR LD_LIBRARY_PATH
work=$(mktemp -d /tmp/medsettle-install.XXXXXX)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/staged" >/dev/null
# The .pc names the prefix installed to in plain paths, as the system's own do.
pc=$work/staged/lib/pkgconfig/medsettle.pc
grep -qx "prefix=$work/staged" "$pc" && grep -qx 'libdir=${exec_prefix}/lib' "$pc" &&
  grep -qx 'includedir=${prefix}/include' "$pc" || fail "medsettle.pc: $(cat "$pc")"
mv "$work/staged" "$work/prefix"  # the installation must not depend on where it was made
p=$work/prefix

for f in bin/medsettle include/medsettle/medsettle.h include/medsettle/sealkit.h include/medsettle/comm.h \
         share/man/man1/medsettle.1 share/man/man3/ic_write.3 share/man/man3/medsettle.3 \
         share/bash-completion/completions/medsettle \
         share/medsettle/sqlite.sql share/medsettle/postgresql.sql share/medsettle/sqlserver.sql \
         share/medsettle/demo/tbl_ick.csv lib/pkgconfig/medsettle.pc \
         lib/cmake/medsettle/medsettleConfig.cmake lib/cmake/medsettle/medsettleConfigVersion.cmake \
         share/doc/medsettle/integration.md; do
  [ -e "$p/$f" ] || fail "not installed: $f"
done
# The reader library is one file named by its soname, as a vendor's is.
[ -f "$p/lib/libcomm.so.0" ] && [ ! -L "$p/lib/libcomm.so.0" ] || fail "libcomm.so.0 is not a file"
for l in medsettle sealkit comm; do
  if [ $l != comm ]; then
    [ -f "$p/lib/lib$l.so.0.1.0" ] || fail "lib$l.so.0.1.0 missing"
    [ "$(readlink "$p/lib/lib$l.so.0")" = "lib$l.so.0.1.0" ] || fail "lib$l.so.0 is not the soname link"
  fi
  [ "$(readlink "$p/lib/lib$l.so")" = "lib$l.so.0" ] || fail "lib$l.so is not the link-time name"
  grep -q "Library soname: \[lib$l.so.0\]" <<<"$(readelf -d "$p/lib/lib$l.so.0")" || fail "soname of lib$l"
done
dyn=$(readelf -d "$p/lib/libmedsettle.so.0")
grep -q 'Library runpath: \[\$ORIGIN\]$' <<<"$dyn" || fail "libmedsettle's RUNPATH is not exactly \$ORIGIN: $(grep -i path <<<"$dyn")"
grep -q 'Shared library: \[libcomm.so.0\]' <<<"$dyn" || fail "libmedsettle does not need libcomm.so.0"
grep -q 'Shared library: \[libsealkit.so.0\]' <<<"$dyn" || fail "libmedsettle does not need libsealkit.so.0"
grep -q 'Library runpath: \[\$ORIGIN/../lib\]$' <<<"$(readelf -d "$p/bin/medsettle")" ||
  fail "the command's RUNPATH is not \$ORIGIN/../lib"
# Only the C ABI leaves the libraries.
exported=$(nm -D --defined-only "$p/lib/libcomm.so.0" | awk '$2 == "T" { print $3 }' | sort | tr '\n' ' ')
[ "$exported" = 'Down EraseInfo GetNew Mod Purchase ' ] || fail "libcomm exports: $exported"

# pkg-config, as a Makefile would use it: for a moved installation, with
# --define-prefix (the prefix from where the .pc is).
export PKG_CONFIG_PATH=$p/lib/pkgconfig
[ "$(pkg-config --modversion medsettle)" = 0.1.0 ] || fail "pkg-config version"
[ "$(pkg-config --define-prefix --variable=libdir medsettle)" = "$p/lib" ] || fail "pkg-config --define-prefix"
# shellcheck disable=SC2046
cc -Wall -Wextra -Werror -o "$work/outpatient-pc" "$examples/outpatient.c" \
  $(pkg-config --define-prefix --cflags --libs medsettle) \
  -Wl,-rpath,"$(pkg-config --define-prefix --variable=libdir medsettle)" ||
  fail "the example does not build with pkg-config"

# find_package(medsettle), as a hospital system's CMake build would use it.
cmake -S "$examples/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$p" >/dev/null ||
  fail "find_package(medsettle) failed"
cmake --build "$work/consumer" >/dev/null || fail "the example does not build with find_package"
grep -q "libmedsettle.so.0 => $p/lib/libmedsettle.so.0" <<<"$(ldd "$work/consumer/outpatient")" ||
  fail "the CMake-built example does not load the installed library"

# Both run a visit on desks made by the installed command, which finds its
# DDL and demo data in share/medsettle.
make_counter "$work/desk1" "$p/bin/medsettle"
run_visit "$work/desk1" "$p/bin/medsettle" "$work/outpatient-pc"
make_counter "$work/desk2" "$p/bin/medsettle"
run_visit "$work/desk2" "$p/bin/medsettle" "$work/consumer/outpatient"
echo "install_prefix: ok"
