#!/usr/bin/env bash
# first_hour.sh BUILD_DIR SOURCE_DIR: runs the commands of "The first hour"
# in docs/integration.md, as the guide lists them, in a home of its own: the
# SQLite part, then (with the tests' PostgreSQL server) the PostgreSQL part.
#
# Every ```sh block of that section is marked with the part it belongs to
# (<!-- first-hour: sqlite|postgresql -->), so none goes untested. What the
# test changes: `sudo apt-get install` checks the packages are installed
# (./run installs them) instead of installing; `sudo -u postgres` reaches the
# tests' server as its superuser; Port=5432 becomes that server's port;
# unixODBC takes ~ from the password database, so ODBCINI names ~/.odbc.ini;
# /etc/odbcinst.ini is a copy of the machine's (ODBCSYSINI), which the
# guide's own step edits. The steps run under the umask 022 of many sites:
# the counter must still end up private, with no driver log left in /tmp.
set -euo pipefail
build=$1 src=$2
guide=$src/docs/integration.md
work=$(mktemp -d /tmp/medsettle-first-hour.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# extract PART: the marked blocks of the section, in order.
extract() {
  awk -v part="$1" '
    /^## / { inside = ($0 == "## The first hour") }
    !inside { next }
    /^<!-- first-hour: / { marked = $3; next }
    /^```sh$/ { if (marked == "") { print "unmarked block at line " NR > "/dev/stderr"; exit 3 }
                take = (marked == part); marked = ""; inblock = 1; next }
    /^```$/ && inblock { inblock = 0; take = 0; next }
    take { print }
  ' "$guide"
}
sqlite_steps=$(extract sqlite) || fail "the first hour has a block marked for no part"
pg_steps=$(extract postgresql) || fail "the first hour has a block marked for no part"
[ -n "$sqlite_steps" ] && [ -n "$pg_steps" ] || fail "no first-hour steps found in $guide"

password=First-Hour-Pw-$$
prelude() {
  cat <<'EOF'
set -euo pipefail
apt-get() {
  [ "$1" = install ] || { echo "apt-get $1 is not a step of the guide" >&2; return 1; }
  shift
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
      { echo "the guide's package $p is not installed" >&2; return 1; }
  done
}
sudo() {
  if [ "$1" = -u ] && [ "$2" = postgres ]; then
    shift 2
    PGHOST=$MEDSETTLE_TEST_PG_DIR PGPORT=$MEDSETTLE_TEST_PG_PORT PGUSER=postgres "$@"
  else
    "$@"
  fi
}
umask 022
cd ~
EOF
}

home=$work/home
mkdir -p "$home" "$work/etc" "$work/bin"
cp /etc/odbcinst.ini "$work/etc/odbcinst.ini"
# Every run of the command notes its process id (exec keeps it), so that a
# driver log it left can be found by name: /tmp/psqlodbc_[PROGRAM_]USERPID.log.
printf '#!/bin/sh\necho $$ >>%q\nexec %q "$@"\n' "$work/pids" "$build/bin/medsettle" >"$work/bin/medsettle"
chmod +x "$work/bin/medsettle"
# run NAME STEPS: the steps in a shell of their own, without a terminal (the
# prompts read standard input: the password, as often as asked).
run() {
  local name=$1 steps=$2
  { prelude; printf '%s\n' "$steps"; } >"$work/$name.sh"
  printf '%s\n' "$password" "$password" "$password" >"$work/answers"
  # A clean environment but for what a sanitizer build needs.
  local keep=() v
  for v in LD_PRELOAD ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
    [ -n "${!v:-}" ] && keep+=("$v=${!v}")
  done
  if ! env -i "${keep[@]}" PATH="$work/bin:$PATH" HOME="$home" ODBCINI="$home/.odbc.ini" \
      ODBCSYSINI="$work/etc" LC_ALL=C.UTF-8 \
      MEDSETTLE_DATA_DIR= MEDSETTLE_TEST_PG_DIR="${MEDSETTLE_TEST_PG_DIR:-}" \
      MEDSETTLE_TEST_PG_PORT="${MEDSETTLE_TEST_PG_PORT:-}" \
      setsid -w bash "$work/$name.sh" <"$work/answers" >"$work/$name.out" 2>&1; then
    cat "$work/$name.out"
    fail "the $name steps of the first hour failed"
  fi
  cat "$work/$name.out"
}

# check_counter NAME: the counter connected and read the card, and its
# directory holds what the guide made, nothing with the password in it.
check_counter() {
  local out=$work/$1.out
  for want in "connect_server => 1" "ic_read => 1" "xm     张三" "grzhje 500.00" "disconnect_server => 1"; do
    grep -qF -- "$want" "$out" || fail "$1: no '$want' in the output"
  done
  local files
  files=$(cd "$home/counter" && find . -mindepth 1 | sort | tr '\n' ' ')
  [ "$files" = "./card.dat ./data ./data/insurance.db ./hospital.ini " ] ||
    fail "$1: the counter's directory holds $files"
  if grep -rlF -- "$password" "$home" | grep -v "^$home/.config/medsettle/profile.ini$"; then
    fail "$1: the password is in a file"
  fi
  find "$home" -name "*$password*" | grep . && fail "$1: the password is in a file name"
  local open
  open=$(cd "$home" && find counter .config -perm /077 -printf '%p %m\n')
  [ -z "$open" ] || fail "$1: another account can reach $open"
  return 0
}

run sqlite "$sqlite_steps"
grep -q "^created the insurance schema (sqlite) on insurance, with the demo parameter rows$" "$work/sqlite.out" ||
  fail "db init did not create the schema"
grep -q "^schema already present on insurance (sqlite)" "$work/sqlite.out" ||
  fail "the second db init did not say the schema is present"
check_counter sqlite

if [ -z "${MEDSETTLE_TEST_PG_PORT:-}" ] || [ -z "${MEDSETTLE_TEST_PG_DIR:-}" ]; then
  echo "first hour: SQLite done; the PostgreSQL part needs the server ./run test starts"
  exit 0
fi
# A login and database left by an earlier run on the same server.
PGHOST=$MEDSETTLE_TEST_PG_DIR PGPORT=$MEDSETTLE_TEST_PG_PORT PGUSER=postgres dropdb --if-exists insurance
PGHOST=$MEDSETTLE_TEST_PG_DIR PGPORT=$MEDSETTLE_TEST_PG_PORT PGUSER=postgres dropuser --if-exists his
pg_steps=$(sed -e "s/^Port=5432\$/Port=$MEDSETTLE_TEST_PG_PORT/" -e "s#/etc/odbcinst.ini#$work/etc/odbcinst.ini#" <<<"$pg_steps")
: >"$work/pids"
touch "$work/pg-start"
run postgresql "$pg_steps"
grep -q "^created the insurance schema (postgresql) on insurance_pg, with the demo parameter rows$" \
  "$work/postgresql.out" || fail "db init did not create the schema on PostgreSQL"
check_counter postgresql
[ "$(stat -c %a "$home/.config/medsettle/profile.ini")" = 600 ] || fail "profile.ini is not private"
! grep -q '^CommLog=1' "$work/etc/odbcinst.ini" || fail "the guide's step left the driver's CommLog=1"
[ -s "$work/pids" ] || fail "no run of medsettle was noted"
while read -r pid; do
  for f in /tmp/psqlodbc_*"$(id -un)$pid".log; do
    # (an older file of a process that had the same id is not this run's)
    [ ! "$f" -nt "$work/pg-start" ] || fail "the driver left its communication log $f"
  done
done <"$work/pids"
grep -qxF "DLLPWD=$password" "$home/.config/medsettle/profile.ini" || fail "the password is not cached"
PGHOST=$MEDSETTLE_TEST_PG_DIR PGPORT=$MEDSETTLE_TEST_PG_PORT PGUSER=postgres dropdb insurance
PGHOST=$MEDSETTLE_TEST_PG_DIR PGPORT=$MEDSETTLE_TEST_PG_PORT PGUSER=postgres dropuser his
echo "first hour: SQLite and PostgreSQL done"
