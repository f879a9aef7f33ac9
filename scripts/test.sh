#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test:
#  - the main build (unit, component, end-to-end and app-under-Xvfb tests),
#  - the device link tests and the whole updates on the real worker thread again under
#    ThreadSanitizer,
#  - the device link tests and a shorter swarm of fault schedules again under
#    AddressSanitizer and UndefinedBehaviorSanitizer,
#  - a short bounded fuzzing run of the frame receiver, the HEX reader and the
#    command line's argument parser,
#  - the Windows x64 executables, cross-built with mingw-w64, checked and run under Wine,
#  - the Debian package, built with dpkg-buildpackage, checked by lintian, unpacked
#    and run (and, as root on CI, installed and purged),
# all reported by one CTest run, whose summary line closes the output.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
main_build="$root/build"
tsan_build="$root/build-tsan"
asan_build="$root/build-asan"
fuzz_build="$root/build-fuzz"
windows_build="$root/build-windows"
deb_build="$root/build-deb"

"$root/scripts/setup.sh"

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
jobs=$(nproc)

sanitizer_build() {
    cmake -S "$root" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELLON_SANITIZER="$2" \
          -DQUELLON_BUILD_APPS=OFF -DQUELLON_BUILD_TOOLS=OFF -DQUELLON_BUILD_BENCH=OFF > /dev/null
    cmake --build "$1" -j "$jobs" --target "${@:3}"
}

echo "== ThreadSanitizer build of the device link tests and the real-thread updates"
sanitizer_build "$tsan_build" thread DeviceLinkTests SessionTests

echo "== AddressSanitizer and UndefinedBehaviorSanitizer build of the device link tests and the swarm"
sanitizer_build "$asan_build" address,undefined DeviceLinkTests SwarmTests

echo "== fuzz targets (clang, libFuzzer with ASan and UBSan)"
CC=clang CXX=clang++ cmake -S "$root/tests/fuzz" -B "$fuzz_build" -G Ninja > /dev/null
cmake --build "$fuzz_build" -j "$jobs"

echo "== Windows x64 build (mingw-w64)"
QUELLON_WINDOWS_BUILD_DIR="$windows_build" "$root/scripts/build-windows.sh" --jobs "$jobs"

echo "== Debian package"
QUELLON_DEB_BUILD_DIR="$deb_build" "$root/scripts/build-deb.sh" --jobs "$jobs"

echo "== main build"
cmake -S "$root" -B "$main_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DQUELLON_TSAN_BUILD_DIR="$tsan_build" -DQUELLON_ASAN_BUILD_DIR="$asan_build" -DQUELLON_FUZZ_BUILD_DIR="$fuzz_build" \
      -DQUELLON_WINDOWS_BUILD_DIR="$windows_build" -DQUELLON_DEB_BUILD_DIR="$deb_build" > /dev/null
cmake --build "$main_build" -j "$jobs"

echo "== tests"
cd "$main_build"
# Component tests open real windows: give them a display with a window manager.
exec "$root/scripts/with-display.sh" ctest --output-on-failure -j 2 --timeout 600
