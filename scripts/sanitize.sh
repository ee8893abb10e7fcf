#!/usr/bin/env bash
# The whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-asan/ and run there. ./run sanitize starts PostgreSQL first and
# exports MEDSETTLE_TEST_PG_PORT. Extra arguments go to ctest (e.g. -R frame).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
asan_dir=${MEDSETTLE_ASAN_DIR:-$top/build-asan}
jobs=${MEDSETTLE_JOBS:-$(nproc 2>/dev/null || echo 2)}

cmake -S "$top" -B "$asan_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEDSETTLE_SANITIZE=ON \
      -DMEDSETTLE_BENCH=OFF >/dev/null
cmake --build "$asan_dir" -j "$jobs"

# The driver manager unloads a driver at disconnect, and a leak inside an
# unloaded library has no name to match. Keeping every library loaded (a
# dlclose that does nothing, preloaded) lets the report name it.
printf 'int dlclose(void *handle) { (void)handle; return 0; }\n' >"$asan_dir/keep_loaded.c"
cc -shared -fPIC -O2 -o "$asan_dir/keep_loaded.so" "$asan_dir/keep_loaded.c"
export LD_PRELOAD="$asan_dir/keep_loaded.so${LD_PRELOAD:+:$LD_PRELOAD}"

# Leaks of the ODBC driver libraries are theirs (tests/support/lsan.supp);
# any other leak, overrun or undefined behaviour fails its test.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:verify_asan_link_order=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/tests/support/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The concurrency run keeps its eight counters but fewer visits each.
export MEDSETTLE_CONCURRENCY_VISITS=${MEDSETTLE_CONCURRENCY_VISITS:-25}
ctest --test-dir "$asan_dir" --output-on-failure -j "$jobs" --timeout 1200 "$@"
