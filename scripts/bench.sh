#!/usr/bin/env bash
# Runs every benchmark program of the build.
set -euo pipefail
for b in "$build_dir"/bench/*_bench; do
  [ -x "$b" ] && "$b"
done
