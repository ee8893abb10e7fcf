#!/usr/bin/env bash
# ./run bench: the cipher against OpenSSL, whole visits against the floor,
# the audit against a plain read of the same rows,
# growth with the tables' size, memory over 10,000 visits and a memcheck run
# of 50, on SQLite and (with MEDSETTLE_TEST_PG_PORT, which ./run bench sets)
# on PostgreSQL; then one table of the figures with their goals
# (docs/performance.md records them).
#
# On PostgreSQL also a counter on a WAN link (bench/wan_bench): wire round
# trips per export and the visit's time at RTT 0, 2, 10 and 20 ms
# (MEDSETTLE_BENCH_WAN_RTTS, MEDSETTLE_BENCH_WAN_VISITS); and a region's
# counters through PgBouncer (bench/pool_bench: 1,000 counter processes, a
# pool of 20 server connections; MEDSETTLE_BENCH_POOL_COUNTERS, _BUSY,
# _VISITS, _SIZE).
#
# Settings: MEDSETTLE_BENCH_GROWTH (table sizes, default 1000,1000000),
# MEDSETTLE_BENCH_PAIRS (400), MEDSETTLE_BENCH_GROWTH_VISITS (300),
# MEDSETTLE_BENCH_MEMORY_VISITS (10000), MEDSETTLE_BENCH_VALGRIND_VISITS (50),
# MEDSETTLE_BENCH_SQLITE_CACHE (the sqlitecache setting of hospital.ini, KiB),
# MEDSETTLE_BENCH_AUDIT_ROWS (item rows audited, 1000000);
# arguments are passed to visit_bench (for example --benchmark_filter=visit/).
#
# A program that fails (an error in a case, a crash) goes on the table as an
# error, not met; the script runs the others and exits 1 when any figure
# is not met.
set -euo pipefail
cd "$(dirname "$0")/.."
bench=$build_dir/bench
out=$(mktemp -d /tmp/medsettle-bench.XXXXXX)
trap 'rm -rf "$out"' EXIT
figures=$out/figures.tsv
: >"$figures"
export MEDSETTLE_BENCH_FIGURES=$figures
backends=(sqlite)
[ -n "${MEDSETTLE_TEST_PG_PORT:-}" ] && backends+=(postgresql)

# Runs a bench program; where it fails, an error line for the table.
run_case() {
  local label=$1 rc=0
  shift
  "$@" || rc=$?
  [ "$rc" -eq 0 ] || printf "error\t%s\texited with status %s (its output above says why)\n" "$label" "$rc" >>"$figures"
}

echo "== machine"
echo "date:    $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "cpus:    $(nproc) x $(lscpu | sed -n 's/^Model name: *//p' | head -1)"
echo "memory:  $(free -g | awk '/^Mem:/ {print $2 " GiB"}')"
echo "kernel:  $(uname -r)"
# Other work on the machine moves single visit times by tens of per cent:
# the load average at the start and at the end says how busy it was.
echo "load:    $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) at the start"
echo "stack:   unixODBC $(dpkg-query -W -f='${Version}' unixodbc 2>/dev/null)," \
  "SQLite $(dpkg-query -W -f='${Version}' libsqlite3-0 2>/dev/null)," \
  "sqliteodbc $(dpkg-query -W -f='${Version}' libsqliteodbc 2>/dev/null)," \
  "psqlODBC $(dpkg-query -W -f='${Version}' odbc-postgresql 2>/dev/null)," \
  "PostgreSQL $(dpkg-query -W -f='${Version}' postgresql 2>/dev/null)"

echo
echo "== cipher (bench/sealkit_bench)"
run_case sealkit_bench "$bench/sealkit_bench" --benchmark_color=false >"$out/cipher.txt"
cat "$out/cipher.txt"
awk '/^ratio / {name=$0; sub(/^ratio /, "", name); sub(/ vs OpenSSL:.*/, "", name); gsub(/ +$/, "", name);
                printf "figure\tcipher: %s / OpenSSL\t%s\t<= 1.0\n", name, $NF}' "$out/cipher.txt" >>"$figures"

# The test server's processes on one CPU and the bench on another while the
# visits and the floor take turns: the library's and the floor's backends
# then wake alike (spread over CPUs, which backend landed where moved the
# PostgreSQL figure by several per cent from run to run, either way).
server_pids() {
  local pidfile=${MEDSETTLE_TEST_PG_DIR:-}/data/postmaster.pid
  [ -f "$pidfile" ] || return 0
  local main
  main=$(head -1 "$pidfile")
  echo "$main"
  pgrep -P "$main" || true
}
pin=()
if [ "$(nproc)" -ge 2 ] && command -v taskset >/dev/null; then
  last=$(($(nproc) - 1))
  pin=(taskset -c $((last - 1)))
  for p in $(server_pids); do taskset -pc "$last" "$p" >/dev/null 2>&1 || true; done
fi
echo
echo "== visits, the floor and growth (bench/visit_bench${pin:+, pinned to CPU $((last - 1)), the server to CPU $last})"
run_case visit_bench "${pin[@]}" "$bench/visit_bench" --benchmark_color=false "$@"
for p in $(server_pids); do taskset -pc "0-$(($(nproc) - 1))" "$p" >/dev/null 2>&1 || true; done

if [ -n "${MEDSETTLE_TEST_PG_PORT:-}" ]; then
  echo
  echo "== a WAN link (bench/wan_bench: the delay proxy on loopback, round trips counted on the wire)"
  run_case wan_bench "$bench/wan_bench"
  echo
  echo "== a region's counters through PgBouncer (bench/pool_bench: transaction pooling, one counter a process)"
  run_case pool_bench "$bench/pool_bench"
fi

echo
echo "== audit of the item table against a plain read (bench/audit_bench)"
for b in "${backends[@]}"; do
  run_case "audit_bench $b" "$bench/audit_bench" --backend "$b" --rows "${MEDSETTLE_BENCH_AUDIT_ROWS:-1000000}"
done

echo
echo "== memory (bench/visit_memory)"
for b in "${backends[@]}"; do
  run_case "visit_memory $b" "$bench/visit_memory" --backend "$b" --visits "${MEDSETTLE_BENCH_MEMORY_VISITS:-10000}" --checkpoint 100
done

echo
echo "== memcheck (valgrind, bench/valgrind.supp: driver findings only)"
for b in "${backends[@]}"; do
  log=$out/valgrind-$b.log
  if MEDSETTLE_BENCH_FIGURES=/dev/null valgrind --log-file="$log" --suppressions=bench/valgrind.supp \
      --leak-check=full --show-leak-kinds=definite,indirect,possible \
      --errors-for-leak-kinds=definite,indirect,possible --error-exitcode=99 \
      "$bench/visit_memory" --backend "$b" --visits "${MEDSETTLE_BENCH_VALGRIND_VISITS:-50}" --checkpoint 10 >/dev/null; then
    verdict="no error, no leak"
  else
    verdict="FAILED"
    cat "$log"
  fi
  summary=$(grep -E 'ERROR SUMMARY' "$log" | tail -1 | sed 's/^==[0-9]*== //')
  echo "$b: $verdict ($summary)"
  printf "figure\t%s: memcheck of %s visits\t%s\tno error, no leak\n" "$b" \
    "${MEDSETTLE_BENCH_VALGRIND_VISITS:-50}" "$verdict" >>"$figures"
done

echo
echo "== figures (load average at the end: $(cut -d' ' -f1-3 /proc/loadavg))"
# A goal "<= N" is met by a number up to N, any other goal by its own text;
# a value that is no number ("error") meets no "<= N". Errors of a program
# are listed after the figures, each not met.
awk -F '\t' '
  $1 == "figure" {
    mark = ""
    if ($4 ~ /^<= /) {
      goal = substr($4, 4) + 0
      mark = ($3 ~ /^[0-9]+(\.[0-9]+)?$/ && $3 + 0 <= goal) ? "met" : "MISSED"
    } else if ($4 != "") { mark = ($3 == $4) ? "met" : "MISSED" }
    if (mark == "MISSED") missed++
    printf "  %-72s %18s  %-20s %s\n", $2, $3, ($4 == "" ? "" : "goal " $4), mark
  }
  $1 == "error" { errors[++n] = $2 ": " $3 }
  END {
    for (i = 1; i <= n; i++) printf "  %-72s %18s  %-20s %s\n", errors[i], "error", "", "NOT MET"
    if (missed + n > 0) {
      printf "\nbench: %d figure(s) missed their goal, %d program(s) failed\n", missed, n
      exit 1
    }
  }' "$figures"
