#!/usr/bin/env bash
# Builds the Debian package vt-quellon-updater with dpkg-buildpackage, from an
# export of this git tree (its tracked files, uncommitted changes included), so
# that no build folder of the tree ends up in the package or is touched.
#
#   scripts/build-deb.sh [--jobs N]
#
# Output, in build-deb/ beside this repository's sources unless
# QUELLON_DEB_BUILD_DIR names another folder: the binary package, its debug
# symbols, the source package, the .changes and build.log. The last line
# printed is the path of the .deb. scripts/setup.sh installs what it needs.
set -euo pipefail

repo_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out_dir="${QUELLON_DEB_BUILD_DIR:-$repo_dir/build-deb}"
jobs=2

while [ $# -gt 0 ]; do
    case "$1" in
        --jobs) jobs="$2"; shift 2 ;;
        -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

changelog="$repo_dir/debian/changelog"
source=$(dpkg-parsechangelog -l "$changelog" -S Source)
version=$(dpkg-parsechangelog -l "$changelog" -S Version)
tree="$out_dir/$source-$version"
log="$out_dir/build.log"
deb="$out_dir/${source}_${version}_$(dpkg --print-architecture).deb"

# Only this build's files are left in the folder.
mkdir -p "$out_dir"
rm -rf "$tree" "$log" "$out_dir/${source}"_* "$out_dir/${source}"-dbgsym_*

# A commit of the working tree's tracked files, made without touching the tree,
# the index or any branch; nothing when the tree is clean.
snapshot=$(git -C "$repo_dir" -c user.name=build-deb -c user.email=build-deb@localhost stash create)
git -C "$repo_dir" archive --prefix="$source-$version/" "${snapshot:-HEAD}" | tar -x -C "$out_dir"

# debhelper gives the build a HOME of its own: keep ccache's usual cache. But no
# base folder: ccache would hand the compiler relative source paths, which end up
# in the debug information, and the package would differ from one built without
# ccache. A cached object is then only reused for a build in the same folder.
if command -v ccache > /dev/null; then
    CCACHE_DIR="${CCACHE_DIR:-$(ccache -k cache_dir)}"
    export CCACHE_DIR
    unset CCACHE_BASEDIR CCACHE_NOHASHDIR
fi

echo "== building $source $version in $tree (log: $log)"
started=$SECONDS
if ! (cd "$tree" && dpkg-buildpackage -us -uc -J"$jobs") > "$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "dpkg-buildpackage failed: see $log" >&2
    exit 1
fi
[ -f "$deb" ] || { echo "dpkg-buildpackage made no $deb" >&2; exit 1; }
echo "== built in $((SECONDS - started)) s"
echo "$deb"
