#!/usr/bin/env bash
# The long fuzz run: every libFuzzer target (fuzz/) for MEDSETTLE_FUZZ_SECONDS
# each (default 600), or only the targets named as arguments
# (card_decode profile datetime sealkit number_rule). New inputs collect in
# build-fuzz/fuzz/corpus/<target>, crashes in build-fuzz/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
fuzz_dir=${MEDSETTLE_FUZZ_DIR:-$top/build-fuzz}
seconds=${MEDSETTLE_FUZZ_SECONDS:-600}
jobs=$(nproc 2>/dev/null || echo 2)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(card_decode profile datetime sealkit number_rule)

command -v clang++ >/dev/null || { echo "fuzz: clang++ is needed (./run deps installs it)" >&2; exit 1; }
cmake -S "$top" -B "$fuzz_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEDSETTLE_BENCH=OFF >/dev/null
cmake --build "$fuzz_dir" -j "$jobs" --target fuzzers

status=0
for t in "${targets[@]}"; do
  echo "fuzz: $t for ${seconds}s" >&2
  "$fuzz_dir/bin/fuzz_$t" -max_total_time="$seconds" -max_len=4096 -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$fuzz_dir/fuzz/artifacts/$t-" \
      "$fuzz_dir/fuzz/corpus/$t" "$top/fuzz/corpus/$t" || status=1
done
exit $status
