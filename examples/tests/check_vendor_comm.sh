#!/usr/bin/env bash
# check_vendor_comm.sh BUILD_DIR EXAMPLES_DIR: a site's own reader library
# (soname libcomm.so.0, the ABI of comm.h) replaces the emulator through
# LD_LIBRARY_PATH, without rebuilding anything.
set -euo pipefail
build=$1 examples=$2
source "$examples/tests/counter.sh"
unset MEDSETTLE_DATA_DIR LD_LIBRARY_PATH
work=$(mktemp -d /tmp/medsettle-vendor.XXXXXX)
trap 'rm -rf "$work"' EXIT
tool=$build/bin/medsettle
example=$build/examples/outpatient
include=$(cd "$examples/../include" && pwd)

# A reader library that reports "no card" and records what it was asked.
mkdir -p "$work/vendor"
cat >"$work/vendor/reader.c" <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <comm.h>
static void note(const char *call, int32_t com, int32_t timeout) {
  FILE *f = fopen(getenv("VENDOR_TRACE"), "a");
  if (f) fprintf(f, "%s com=%d timeout=%d\n", call, (int)com, (int)timeout), fclose(f);
}
int32_t GetNew(int32_t com, char *status, char *card_no, char *card_data, int32_t timeout) {
  (void)status, (void)card_no, (void)card_data;
  note("GetNew", com, timeout);
  return -1;
}
int32_t Down(int32_t com, const char *request, const char *server_ip, int32_t port, int32_t code,
             char *status, char *r1, char *r2, char *r3, char *r4, char *r5, int32_t timeout) {
  (void)request, (void)server_ip, (void)port, (void)code, (void)status;
  (void)r1, (void)r2, (void)r3, (void)r4, (void)r5;
  note("Down", com, timeout);
  return -1;
}
int32_t EraseInfo(int32_t com, const char *request, char *status, int32_t timeout) {
  (void)request, (void)status;
  note("EraseInfo", com, timeout);
  return -1;
}
int32_t Purchase(int32_t com, const char *record, const char *amount, char *r1, char *r2,
                 char *r3, int32_t timeout) {
  (void)record, (void)amount, (void)r1, (void)r2, (void)r3;
  note("Purchase", com, timeout);
  return -1;
}
int32_t Mod(int32_t com, const char *update, char *status, int32_t timeout) {
  (void)update, (void)status;
  note("Mod", com, timeout);
  return -1;
}
C
cc -shared -fPIC -Wall -Wextra -Werror -I"$include" -Wl,-soname,libcomm.so.0 \
  -o "$work/vendor/libcomm.so.0" "$work/vendor/reader.c" || fail "the vendor library does not build"

make_counter "$work/desk" "$tool"
export VENDOR_TRACE=$work/vendor/trace
before=$(card_balance "$tool")
set +e
out=$(cd "$work/desk" && LD_LIBRARY_PATH=$work/vendor "$example" MZVENDOR 2>&1)
rc=$?
set -e
echo "$out"
[ $rc -ne 0 ] || fail "the visit went through without a card"
grep -Eq '^ic_read +-1$' <<<"$out" || fail "ic_read did not pass back the vendor library's -1"
grep -qx 'GetNew com=1 timeout=15' "$VENDOR_TRACE" || fail "the vendor library was not asked for the card"
[ "$(card_balance "$tool")" = "$before" ] || fail "the emulated card changed"

# Without it, the same desk works with the emulator beside libmedsettle.
run_visit "$work/desk" "$tool" "$example"
echo "vendor_reader_library: ok"
