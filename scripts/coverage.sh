#!/usr/bin/env bash
# The whole test suite built with gcov counting in build-coverage/ and run
# there; then the line and branch coverage of src/ and its uncovered lines.
# A tool to read, not a target: no figure is a goal. ./run coverage starts
# PostgreSQL first. Extra arguments go to ctest (e.g. -R reliability).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
cov_dir=${MEDSETTLE_COVERAGE_DIR:-$top/build-coverage}
jobs=${MEDSETTLE_JOBS:-$(nproc 2>/dev/null || echo 2)}

# Unoptimised, so that every line and branch counted is one of the source.
cmake -S "$top" -B "$cov_dir" -DCMAKE_BUILD_TYPE=Debug -DMEDSETTLE_COVERAGE=ON \
      -DMEDSETTLE_BENCH=OFF >/dev/null
cmake --build "$cov_dir" -j "$jobs" >"$cov_dir/build.log" 2>&1 || { tail -n 60 "$cov_dir/build.log"; exit 1; }

# Counts of an earlier run would add to this one's.
find "$cov_dir" -name '*.gcda' -delete
status=0
ctest --test-dir "$cov_dir" --output-on-failure -j "$jobs" --timeout 1200 "$@" || status=$?

report() {
  gcovr --root "$top" --object-directory "$cov_dir" --filter "$top/src/" -j "$jobs" "$@"
}
# A throw's branches (the exception's own path out of each call that may
# throw) and those the compiler made that no source line has are counted
# apart: the first figure has them, the report after it does not.
echo
echo "== src/, every branch"
# (gcovr replaces its output file: never /dev/null)
report --print-summary --output "$cov_dir/coverage-all.txt"
echo
echo "== src/, throw and unreachable branches left out; uncovered lines by file"
report --exclude-throw-branches --exclude-unreachable-branches --print-summary --sort-percentage \
  --output "$cov_dir/coverage.txt"
grep -v ' 100%' "$cov_dir/coverage.txt" | sed '/^-*$/d'
echo
echo "(whole report: $cov_dir/coverage.txt; HTML: gcovr --html-details in $cov_dir)"
exit $status
