# Shared by the example and package checks: a counter desk on the embedded
# SQLite default with an emulated card, set up the way an integrator does it.
# Sourced; every function fails the calling script on error (set -e).

fail() { echo "FAIL: $*" >&2; exit 1; }

# make_counter DIR TOOL: odbc.ini, hospital.ini, the schema with the demo
# parameter rows, and a card (balance 500.00) in DIR; exports what the
# library and the emulator read (ODBCINI, MEDSETTLE_CARD, XDG_CONFIG_HOME).
make_counter() {
  local dir=$1 tool=$2
  local dsn="counter_$$_$RANDOM" key=3141592653589793
  mkdir -p "$dir"
  cat >"$dir/odbc.ini" <<INI
[$dsn]
Driver=SQLite3
Database=$dir/insurance.db
Timeout=15000
INI
  # The key is the site's: hospital.ini is the account's alone.
  (umask 077 && cat >"$dir/hospital.ini") <<INI
[database1]
DSN=$dsn
UID=counter1
deskey=$key
dac=1
load=0
com=1
serverip=127.0.0.1
INI
  export ODBCINI=$dir/odbc.ini MEDSETTLE_CARD=$dir/card.dat XDG_CONFIG_HOME=$dir/config
  "$tool" db init --dsn "$dsn" --uid counter1 --demo "$key" >/dev/null || fail "medsettle db init"
  LC_ALL=C.UTF-8 "$tool" card new --file "$dir/card.dat" --kh 1001 --bxh 330100001 --name 张三 \
    --flags 00000000 --period 202612 --category 11 --balance 500.00 --months 72 >/dev/null ||
    fail "medsettle card new"
}

# card_balance TOOL: the balance on the card in the reader, in yuan.
card_balance() {
  "$1" card show --file "$MEDSETTLE_CARD" | awk '$2 == "grzhye" { print $NF }'
}

# check_visit OUTPUT BEFORE AFTER: the split an example printed adds up to the
# items it priced, and the card paid exactly the card share.
check_visit() {
  local out=$1 before=$2 after=$3
  grep -q '^visit .* settled$' <<<"$out" || fail "the example did not settle the visit"
  # "  CODE x QTY at PRICE, self-pay ratio RATIO" per item; "split: self-pay Z, card K, cash X, ..."
  awk '
    /^  [A-Z0-9]+ x / { total += $3 * $5; self += $3 * $5 * $NF; items++ }
    /^split:/ { gsub(",", ""); zf = $3; kf = $5; xj = $7 }
    END {
      if (items != 3) { print "items priced: " items; exit 1 }
      if (sprintf("%.2f", self) != zf) { print "self-pay " zf ", items give " sprintf("%.2f", self); exit 1 }
      if (sprintf("%.2f", kf + xj) != sprintf("%.2f", total)) { print "card " kf " + cash " xj " is not the total " total; exit 1 }
      if (kf + 0 <= 0) { print "nothing paid from the card"; exit 1 }
    }' <<<"$out" || fail "the split does not add up"
  local kfje
  kfje=$(awk '/^split:/ { gsub(",", ""); print $5 }' <<<"$out")
  [ "$(awk -v b="$before" -v a="$after" 'BEGIN { printf "%.2f", b - a }')" = "$kfje" ] ||
    fail "card balance $before -> $after, but the card share is $kfje"
  # The card write is in the daily log of the current directory.
  local log
  log=hosp_$(date +%Y)$(date +%-m)$(date +%-d).log
  [ -s "$log" ] || fail "no daily log $log in $(pwd)"
  # The library makes it private whatever the caller's umask (022 here).
  [ "$(stat -c %a "$log")" = 600 ] || fail "the daily log $log is mode $(stat -c %a "$log"), not 600"
  grep -q "$(printf '%08.0f' "$(awk -v k="$kfje" 'BEGIN { print k * 100 }')")" "$log" ||
    fail "the card payment is not in $log"
}

# run_visit DIR TOOL CMD...: one visit by the example CMD in DIR, checked;
# then the same visit number again, which the library must refuse.
run_visit() {
  local dir=$1 tool=$2
  shift 2
  local before after out jzh="MZEX$$"
  before=$(card_balance "$tool")
  out=$(cd "$dir" && umask 022 && "$@" "$jzh") || { echo "$out"; fail "the example failed"; }
  echo "$out"
  after=$(card_balance "$tool")
  (cd "$dir" && check_visit "$out" "$before" "$after")
  if (cd "$dir" && "$@" "$jzh" >/dev/null 2>&1); then
    fail "a visit number already settled was registered again"
  fi
  [ "$(card_balance "$tool")" = "$after" ] || fail "the refused visit changed the card"
  # Without a visit number the example makes one: two runs back to back are
  # two visits, not one number twice.
  local run
  for run in first second; do
    (cd "$dir" && "$@" >/dev/null 2>&1) || fail "the $run of two runs without a visit number failed"
  done
}
