#!/usr/bin/env bash
# ./run package [--check] [OUTDIR]: the Debian packages, built from a copy of
# this source tree with dpkg-buildpackage (default OUTDIR: $build_dir/package),
# then checked by lintian --pedantic (no error, no warning).
#   --check  build a second time in another directory and compare: the two
#            sets of packages must be byte-identical
# Install them with
#   sudo apt-get install ./libmedsettle0_*.deb ./libsealkit0_*.deb \
#     ./medsettle-emulator_*.deb ./medsettle_*.deb [./libmedsettle-dev_*.deb]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
check=0
if [ "${1:-}" = --check ]; then check=1; shift; fi
out=${1:-${build_dir:?the build directory (set by ./run)}/package}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d "$out/.work.XXXXXX")
trap 'rm -rf "$work"' EXIT
version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)

# build_in DIR: the source files (tracked or new, not ignored) copied to DIR,
# built there; the packages land in DIR's parent.
build_in() {
  local dir=$1/medsettle-$version
  mkdir -p "$dir"
  if git -C "$top" rev-parse --show-toplevel >/dev/null 2>&1; then
    (cd "$top" && git ls-files -z --cached --others --exclude-standard |
       xargs -0 -I{} sh -c '[ -e "{}" ] && printf "%s\0" "{}"' |
       tar --null -T - -cf -) | tar -xf - -C "$dir"
  else
    tar -C "$top" --exclude=./build --exclude='./build-*' --exclude=./demo -cf - . | tar -xf - -C "$dir"
  fi
  if ! (cd "$dir" && DEB_BUILD_OPTIONS="nocheck parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" \
          dpkg-buildpackage -us -uc -b) >"$1/build.log" 2>&1; then
    tail -n 60 "$1/build.log" >&2
    echo "package: dpkg-buildpackage failed (log: $1/build.log)" >&2
    return 1
  fi
}

build_in "$work/a"
rm -f "$out"/*.deb "$out"/*.ddeb "$out"/*.changes "$out"/*.buildinfo
cp "$work"/a/*.deb "$work"/a/*.changes "$work"/a/*.buildinfo "$out"/
changes=$(ls "$out"/*.changes)

if ! lintian --pedantic --fail-on error,warning "$changes" >"$out/lintian.log" 2>&1; then
  cat "$out/lintian.log" >&2
  echo "package: lintian reports errors or warnings" >&2
  exit 1
fi

if [ $check = 1 ]; then
  build_in "$work/b"
  differ=0
  for deb in "$work"/a/*.deb; do
    cmp -s "$deb" "$work/b/$(basename "$deb")" || { echo "package: not reproducible: $(basename "$deb")" >&2; differ=1; }
  done
  [ "$(ls "$work"/a/*.deb | wc -l)" = "$(ls "$work"/b/*.deb | wc -l)" ] || differ=1
  [ $differ = 0 ] || exit 1
  echo "package: two builds are byte-identical" >&2
fi
for deb in "$out"/*.deb; do echo "$deb"; done
