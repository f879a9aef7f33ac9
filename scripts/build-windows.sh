#!/usr/bin/env bash
# Cross-builds the Windows x64 executables with mingw-w64: the window
# VTQuellonUpdater.exe, the command line quellon-update.exe, and their demos
# VTQuellonUpdaterDemo.exe and quellon-update-demo.exe.
#
#   scripts/build-windows.sh [--jobs N] [--clean]
#
# Output: <build dir>/bin/*.exe, statically linked, needing no DLL beyond
# Windows' own, and the release archive <build dir>/VTQuellonUpdater-<version>-win64.zip
# (the two programs, stripped, with LICENSE, a README.txt for owners and
# SHA256SUMS). The build dir is build-windows/ beside this repository's sources
# unless QUELLON_WINDOWS_BUILD_DIR names another one.
#
# The programs in the archive are signed when QUELLON_SIGN_PKCS12 and
# QUELLON_SIGN_PASSWORD (and optionally QUELLON_SIGN_TIMESTAMP_URL) are set: see
# scripts/sign-windows.sh. Unsigned, two builds of one commit give the same bytes.
#
# libpng, libjpeg-turbo and hidapi are built once from Debian's own source
# packages (apt-get source) into <build dir>/deps/prefix and then reused; delete
# <build dir>/deps to rebuild them. scripts/setup-windows.sh installs the
# toolchain and enables the source packages.
set -euo pipefail

repo_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${QUELLON_WINDOWS_BUILD_DIR:-$repo_dir/build-windows}"
deps_dir="$build_dir/deps"
prefix="$deps_dir/prefix"
toolchain="$repo_dir/cmake/mingw-w64-x86_64.cmake"
juce_dir="${JUCE_DIR:-/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5}"
jobs=2
clean=0

while [ $# -gt 0 ]; do
    case "$1" in
        --jobs) jobs="$2"; shift 2 ;;
        --clean) clean=1; shift ;;
        -h|--help) sed -n '2,22p' "$0"; exit 0 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

export CCACHE_BASEDIR="${CCACHE_BASEDIR:-/work}" CCACHE_NOHASHDIR=1

log() { echo "== $*"; }

require_tools() {
    local missing=()
    for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres cmake ninja dpkg-source dpkg-parsechangelog zip /usr/bin/convert; do
        command -v "$tool" >/dev/null || missing+=("$tool")
    done
    [ -f /usr/x86_64-w64-mingw32/lib/libz.a ] || missing+=("libz-mingw-w64-dev")
    [ -d "$juce_dir" ] || missing+=("JUCE at $juce_dir")
    if [ ${#missing[@]} -gt 0 ]; then
        echo "missing: ${missing[*]} -- run scripts/setup-windows.sh" >&2
        exit 1
    fi
}

# Unpacks a Debian source package (with Debian's patches applied) once.
fetch_source() {
    local package="$1" dir_glob="$2"
    mkdir -p "$deps_dir/src"
    local found
    found=$(find "$deps_dir/src" -maxdepth 1 -type d -name "$dir_glob" | head -n 1)
    if [ -z "$found" ]; then
        (cd "$deps_dir/src" && apt-get source --only-source "$package" >"$deps_dir/src/$package.fetch.log" 2>&1) || {
            cat "$deps_dir/src/$package.fetch.log" >&2
            echo "apt-get source $package failed -- run scripts/setup-windows.sh (it enables deb-src)" >&2
            exit 1
        }
        found=$(find "$deps_dir/src" -maxdepth 1 -type d -name "$dir_glob" | head -n 1)
    fi
    echo "$found"
}

cross_cmake() {
    local source="$1" binary="$2"
    shift 2
    cmake -S "$source" -B "$binary" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DQUELLON_WINDOWS_DEPS="$prefix" \
        -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_BUILD_TYPE=Release \
        "$@" >"$binary.configure.log" 2>&1 || { cat "$binary.configure.log" >&2; exit 1; }
    cmake --build "$binary" -j "$jobs" >"$binary.build.log" 2>&1 || { tail -50 "$binary.build.log" >&2; exit 1; }
    cmake --install "$binary" >"$binary.install.log" 2>&1 || { cat "$binary.install.log" >&2; exit 1; }
}

build_libpng() {
    local source
    source=$(fetch_source libpng1.6 'libpng1.6-*')
    cross_cmake "$source" "$deps_dir/build-libpng" \
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
        -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON
}

build_libjpeg() {
    local source
    source=$(fetch_source libjpeg-turbo 'libjpeg-turbo-*')
    # No SIMD: it would need nasm, and the program decodes no JPEG on any hot path.
    cross_cmake "$source" "$deps_dir/build-libjpeg" \
        -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF \
        -DCMAKE_INSTALL_DOCDIR="$deps_dir/unused/doc" -DCMAKE_INSTALL_MANDIR="$deps_dir/unused/man"
    # JUCE includes jpeglib.h with JPEG_INTERNALS, which pulls in jpegint.h.
    cp "$source/jpegint.h" "$prefix/include/"
    # JUCE includes jpeglib.h inside a namespace and then names
    # jpeglibNamespace::boolean, but jconfig.h skips its typedef once
    # <windows.h> has brought in rpcndr.h's global one. Declare it always.
    sed -i '/#ifndef __RPCNDR_H__/,/#endif/c\typedef unsigned char boolean;' "$prefix/include/jconfig.h"
    grep -q '^typedef unsigned char boolean;' "$prefix/include/jconfig.h"
}

build_hidapi() {
    local source
    source=$(fetch_source hidapi 'hidapi-*')
    cross_cmake "$source" "$deps_dir/build-hidapi" -DBUILD_SHARED_LIBS=OFF -DHIDAPI_BUILD_HIDTEST=OFF
}

build_dependency() {
    local name="$1"
    local stamp="$deps_dir/$name.done"
    if [ -f "$stamp" ]; then
        log "$name: already built"
        return
    fi
    log "$name: building from Debian's source package"
    local started=$SECONDS
    "build_$name"
    touch "$stamp"
    log "$name: done in $((SECONDS - started)) s"
}

build_app() {
    local binary="$build_dir"
    log "configuring the program"
    cmake -S "$repo_dir" -B "$binary" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DQUELLON_WINDOWS_DEPS="$prefix" \
        -DJUCE_DIR="$juce_dir" \
        -DCMAKE_BUILD_TYPE=Release \
        -DQUELLON_BUILD_TESTS=OFF -DQUELLON_BUILD_TOOLS=OFF -DQUELLON_BUILD_BENCH=OFF \
        >"$binary/configure.log" 2>&1 || { cat "$binary/configure.log" >&2; exit 1; }

    local targets=(VTQuellonUpdater VTQuellonUpdaterDemo QuellonUpdateCli QuellonUpdateCliDemo WindowsReportWriterCheck)
    log "building ${targets[*]}"
    ninja -C "$binary" -j "$jobs" "${targets[@]}"
    log "built: $(cd "$binary/bin" && echo *.exe)"
}

# The archive an owner downloads: one folder, the programs without their symbols,
# signed when the maker's certificate is given (scripts/sign-windows.sh). Files
# in a fixed order with fixed times and modes, and no owner or extra time fields
# (zip -X), so that the same commit always packs the same bytes.
pack_archive() {
    local version name archive_dir staging archive
    version=$(sed -n 's/^project(VTQuellonUpdater VERSION \([0-9.]*\).*/\1/p' "$repo_dir/CMakeLists.txt")
    name="VTQuellonUpdater-$version-win64"
    archive_dir="$build_dir/archive"
    staging="$archive_dir/$name"
    archive="$build_dir/$name.zip"

    rm -rf "$archive_dir" "$archive"
    mkdir -p "$staging"
    for program in VTQuellonUpdater quellon-update; do
        # strip stamps SOURCE_DATE_EPOCH into the PE header, not the time of the build.
        x86_64-w64-mingw32-strip -o "$staging/$program.exe" "$build_dir/bin/$program.exe"
    done
    cp "$repo_dir/LICENSE" "$build_dir/windows/README.txt" "$staging/"
    "$repo_dir/scripts/sign-windows.sh" "$staging"/*.exe
    (cd "$staging" && sha256sum VTQuellonUpdater.exe quellon-update.exe LICENSE README.txt >SHA256SUMS)

    chmod 0755 "$staging" "$staging"/*.exe
    chmod 0644 "$staging/LICENSE" "$staging/README.txt" "$staging/SHA256SUMS"
    find "$staging" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    (cd "$archive_dir" && find "$name" | LC_ALL=C sort | TZ=UTC zip -X -q -@ "$archive")
    log "packed $archive"
}

# The one time that goes into the outputs: the date of the latest debian/changelog
# entry (the release's date, as in the Debian package), unless the caller set one.
source_date_epoch() {
    if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
        SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$repo_dir/debian/changelog" -S Timestamp)
    fi
    export SOURCE_DATE_EPOCH
}

require_tools
source_date_epoch
if [ $clean -eq 1 ] && [ -d "$build_dir" ]; then
    log "removing the program's build in $build_dir (keeping deps/)"
    find "$build_dir" -mindepth 1 -maxdepth 1 ! -name deps -exec rm -rf {} +
fi
mkdir -p "$build_dir" "$prefix"
build_dependency libpng
build_dependency libjpeg
build_dependency hidapi
build_app
pack_archive
