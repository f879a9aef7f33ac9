#!/usr/bin/env bash
# Builds this commit a second time in a fresh clone, in a folder of its own, and
# checks that the Windows release archive and the Debian package come out byte
# for byte the same as the first build's (scripts/build-windows.sh and
# scripts/build-deb.sh, as scripts/test.sh leaves them in build-windows/ and
# build-deb/). The working tree must be clean: the first build is of what is
# committed.
#
#   scripts/check-reproducible.sh [--jobs N] [--windows-only]
#
# --windows-only leaves the Debian package out, for a quicker check of the archive.
#
# The second build compiles everything again, without ccache: a cached object
# would be the first build's, and would hide a compiler output that changes from
# folder to folder. Only the Windows libraries built from Debian's source
# packages (libpng, libjpeg-turbo, hidapi) are taken from the first build.
set -euo pipefail

repo_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
first_windows="${QUELLON_WINDOWS_BUILD_DIR:-$repo_dir/build-windows}"
first_deb="${QUELLON_DEB_BUILD_DIR:-$repo_dir/build-deb}"
jobs=2
with_deb=1

while [ $# -gt 0 ]; do
    case "$1" in
        --jobs) jobs="$2"; shift 2 ;;
        --windows-only) with_deb=0; shift ;;
        -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

fail() { echo "FAIL: $*" >&2; exit 1; }
log() { echo "== $*"; }

git -C "$repo_dir" diff --quiet HEAD || fail "the working tree has uncommitted changes: commit them, build, then check"
first_archive=("$first_windows"/VTQuellonUpdater-*-win64.zip)
first_package=("$first_deb"/vt-quellon-updater_*.deb)
[ -f "${first_archive[0]}" ] || fail "no Windows archive in $first_windows: run scripts/build-windows.sh first"
[ $with_deb = 0 ] || [ -f "${first_package[0]}" ] || fail "no Debian package in $first_deb: run scripts/build-deb.sh first"

second=$(mktemp -d "${TMPDIR:-/tmp}/quellon-second-build.XXXXXX")
git clone --quiet --no-hardlinks "$repo_dir" "$second/source"
git -C "$second/source" checkout --quiet --detach "$(git -C "$repo_dir" rev-parse HEAD)"

mkdir -p "$second/windows"
cp -a "$first_windows/deps" "$second/windows/deps"

export CCACHE_DISABLE=1
started=$SECONDS
log "second Windows build in $second/windows"
QUELLON_WINDOWS_BUILD_DIR="$second/windows" "$second/source/scripts/build-windows.sh" --jobs "$jobs" > "$second/windows.log" 2>&1 \
    || { tail -40 "$second/windows.log" >&2; fail "the second Windows build failed"; }
if [ $with_deb = 1 ]; then
    log "second Debian package build in $second/deb"
    QUELLON_DEB_BUILD_DIR="$second/deb" "$second/source/scripts/build-deb.sh" --jobs "$jobs" > "$second/deb.log" 2>&1 \
        || { tail -40 "$second/deb.log" >&2; fail "the second Debian package build failed"; }
fi
log "second builds took $((SECONDS - started)) s"

status=0
compare() {
    local first="$1" second_file="$2/$(basename "$1")"
    if cmp -s "$first" "$second_file"; then
        echo "same: $(basename "$first") $(sha256sum < "$first" | cut -d' ' -f1)"
    else
        echo "DIFFERENT: $(basename "$first")" >&2
        status=1
    fi
}
compare "${first_archive[0]}" "$second/windows"
for program in "$first_windows"/archive/*/*.exe; do
    compare "$program" "$(dirname "$second/windows/archive/${program#"$first_windows/archive/"}")"
done
[ $with_deb = 0 ] || compare "${first_package[0]}" "$second/deb"

if [ $status -ne 0 ]; then
    # Which files differ, for whoever has to find out why; the second build stays.
    for file in "$first_windows"/archive/*/*; do
        cmp -s "$file" "$second/windows/archive/${file#"$first_windows/archive/"}" || echo "differs: $file" >&2
    done
    if [ $with_deb = 1 ]; then
        mkdir -p "$second/unpacked/first" "$second/unpacked/second"
        dpkg-deb -R "${first_package[0]}" "$second/unpacked/first"
        dpkg-deb -R "$second/deb/$(basename "${first_package[0]}")" "$second/unpacked/second"
        diff -rq "$second/unpacked/first" "$second/unpacked/second" >&2 || true
    fi
    fail "two builds of $(git -C "$repo_dir" rev-parse --short HEAD) differ; the second is kept in $second"
fi
rm -rf "$second"
echo PASS
