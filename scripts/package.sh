#!/usr/bin/env bash
# ./run package [OUTDIR]: the Debian package of the build in $build_dir
# (default OUTDIR: $build_dir/package). Install it with
#   sudo apt-get install ./medsettle_VERSION_ARCH.deb
set -euo pipefail
build_dir=${build_dir:?the build directory (set by ./run)}
out=${1:-$build_dir/package}
if ! command -v dpkg-shlibdeps >/dev/null; then
  echo "package: dpkg-shlibdeps (dpkg-dev) is missing; the dependencies are the fixed list" >&2
fi
mkdir -p "$out"
cpack --config "$build_dir/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log" >&2; exit 1; }
rm -rf "$out/_CPack_Packages" "$out/cpack.log"
for deb in "$out"/*.deb; do
  echo "$deb"
  dpkg-deb -f "$deb" Package Version Depends Recommends | sed 's/^/  /'
done
