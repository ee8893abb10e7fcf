#!/usr/bin/env bash
# ./run package [--no-check] [OUTDIR]: the Debian packages, built from a copy
# of this source tree with dpkg-buildpackage -b (default OUTDIR:
# $build_dir/package), then
#   - lintian -I --pedantic on them and on the source package: no error, no
#     warning, no unused override (overrides carry their reason in
#     debian/*lintian-overrides);
#   - a second build in another directory: the packages must be
#     byte-identical (reproducible);
#   - examples/tests/check_package.sh: their fields, files and hardening;
#     installed with apt-get into a scratch root, the guide's reader recipes
#     and their undos, the demo and both examples from there, and a purge
#     that leaves nothing behind.
#   --no-check  only the build and lintian
# Install them with
#   sudo apt-get install ./libmedsettle0_*.deb ./libsealkit0_*.deb \
#     ./medsettle-emulator_*.deb ./medsettle_*.deb [./libmedsettle-dev_*.deb]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
check=1
if [ "${1:-}" = --no-check ]; then check=0; shift; fi
out=${1:-${build_dir:?the build directory (set by ./run)}/package}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d "$out/.work.XXXXXX")
trap 'rm -rf "$work"' EXIT
version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
jobs=${MEDSETTLE_JOBS:-$(nproc)}

# copy_to DIR: the source files (tracked or new, not ignored) in
# DIR/medsettle-VERSION.
copy_to() {
  local dir=$1/medsettle-$version
  mkdir -p "$dir"
  if git -C "$top" rev-parse --show-toplevel >/dev/null 2>&1; then
    (cd "$top" && git ls-files -z --cached --others --exclude-standard |
       while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
       tar --null -T - -cf -) | tar -xf - -C "$dir"
  else
    tar -C "$top" --exclude=./build --exclude='./build-*' --exclude=./demo -cf - . | tar -xf - -C "$dir"
  fi
}

# One copy of the tree, taken before anything is built, for all the builds:
# a file edited meanwhile cannot make the two builds differ.
copy_to "$work/src"
# build_in DIR: the binary packages built in a copy under DIR; they land in DIR.
build_in() {
  mkdir -p "$1" && cp -a "$work/src/medsettle-$version" "$1/"
  if ! (cd "$1/medsettle-$version" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs ${DEB_BUILD_OPTIONS:-}" \
          dpkg-buildpackage -us -uc -b) >"$1/build.log" 2>&1; then
    tail -n 60 "$1/build.log" >&2
    echo "package: dpkg-buildpackage failed (log: $1/build.log)" >&2
    return 1
  fi
}

build_in "$work/a"
rm -rf "$out"/*.deb "$out"/*.changes "$out"/*.buildinfo "$out"/lintian.log "$out"/check.log "$out/unreproducible"
cp "$work"/a/*.deb "$work"/a/*.changes "$work"/a/*.buildinfo "$out"/
changes=$(ls "$out"/*.changes)

# The source package only for lintian's source checks (debian/ itself).
(cd "$work/src" && dpkg-source -b "medsettle-$version" >/dev/null)
if ! lintian -I --pedantic --fail-on error,warning "$changes" "$work/src/medsettle_$version.dsc" \
       >"$out/lintian.log" 2>&1; then
  cat "$out/lintian.log" >&2
  echo "package: lintian reports errors or warnings" >&2
  exit 1
fi
grep -v '^running with root privileges' "$out/lintian.log" >&2 || true
# An override that silences nothing any more goes, so that none outlives its reason.
if grep -q ' unused-override ' "$out/lintian.log"; then
  echo "package: remove the unused lintian overrides above" >&2
  exit 1
fi
echo "package: lintian -I --pedantic: no error, no warning (info tags, if any, above)" >&2

if [ $check = 1 ]; then
  build_in "$work/b"
  differ=0
  [ "$(cd "$work/a" && ls ./*.deb)" = "$(cd "$work/b" && ls ./*.deb)" ] || differ=1
  for deb in "$work"/a/*.deb; do
    cmp -s "$deb" "$work/b/$(basename "$deb")" || { echo "package: not reproducible: $(basename "$deb")" >&2; differ=1; }
  done
  if [ $differ = 1 ]; then
    rm -rf "$out/unreproducible" && mkdir -p "$out/unreproducible/a" "$out/unreproducible/b"
    cp "$work"/a/*.deb "$out/unreproducible/a/" && cp "$work"/b/*.deb "$out/unreproducible/b/"
    echo "package: both builds' packages are in $out/unreproducible (compare with diffoscope)" >&2
    exit 1
  fi
  echo "package: two builds in different directories are byte-identical" >&2
  if ! bash "$top/examples/tests/check_package.sh" "$out" "$top/examples" >"$out/check.log" 2>&1; then
    tail -n 40 "$out/check.log" >&2
    echo "package: the package check failed (whole log: $out/check.log)" >&2
    exit 1
  fi
  echo "package: installed into a scratch root, recipes, demo, examples and purge: $(tail -n 1 "$out/check.log")" >&2
fi
for deb in "$out"/*.deb; do echo "$deb"; done
