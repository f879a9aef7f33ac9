#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test of the code:
#  - the main build (unit, component, end-to-end and app-under-Xvfb tests),
#  - the device link tests and the whole updates on the real worker thread again under
#    ThreadSanitizer,
#  - the device link tests and a shorter swarm of fault schedules again under
#    AddressSanitizer and UndefinedBehaviorSanitizer (a clang tree),
#  - a short bounded fuzzing run of the frame receiver, the HEX reader and the
#    command line's argument parser (fuzz targets of that same clang tree),
# all reported by one CTest run, whose summary line closes the output.
#
#   scripts/test.sh             the tests of the code
#   scripts/test.sh --release   also the release builds and their tests, in the same run:
#                               the Windows x64 executables, cross-built with mingw-w64,
#                               checked and run under Wine; the Debian package, built with
#                               dpkg-buildpackage, checked by lintian, unpacked and run
#                               (and, as root on CI, installed and purged). CI runs this.
#
# Only the main tree is built before CTest starts. The other trees (sanitizers with the
# fuzz targets, and with --release Windows and the package) are built by tests of their own (Build.*),
# two at a time and niced, while the main tree's tests run: most of those wait on a
# simulated device in real time and leave the cores to the compilers. Each tree's tests
# wait for its build. The trees made only for tests carry line tables as their debug
# information, enough for a backtrace, and compile about a quarter faster than with full
# debug information.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
main_build="$root/build"

release=()
windows_build="" deb_build=""
case "${1:-}" in
    --release)
        release=(--release)
        windows_build="$root/build-windows" deb_build="$root/build-deb"
        ;;
    "") ;;
    *) echo "usage: scripts/test.sh [--release]" >&2; exit 2 ;;
esac

# What the main build needs first; what only the tests need (the other trees' compilers,
# the displays, the virtual machine, and with --release the release tools) is installed
# while the main tree compiles: dpkg keeps about one core busy, the compilers take the rest.
# The virtual machine's kernel is unpacked while the build's packages install, on the core
# dpkg leaves idle.
"$root/scripts/setup.sh" --build --with-guest-kernel
mkdir -p "$main_build"
setup_log="$main_build/setup.log"
(
    started=$SECONDS status=0
    "$root/scripts/setup.sh" "${release[@]}" || status=$?
    echo "took $((SECONDS - started)) s"
    exit $status
) > "$setup_log" 2>&1 &
setup_pid=$!

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
# A miss (every compile on a fresh machine) costs ccache no run of the preprocessor: it
# reads the compiler's own list of headers instead.
export CCACHE_DEPEND=1
cores=$(nproc)

echo "== main build"
cmake -S "$root" -B "$main_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
      -DQUELLON_BUILD_TREES_AS_TESTS=ON \
      -DQUELLON_TSAN_BUILD_DIR="$root/build-tsan" -DQUELLON_ASAN_BUILD_DIR="$root/build-asan" \
      -DQUELLON_WINDOWS_BUILD_DIR="$windows_build" \
      -DQUELLON_DEB_BUILD_DIR="$deb_build" > /dev/null
# juce_core names the time of its compile (__TIME__), which nothing here reads; without
# this, ccache compiles it again every time. Only for the trees made for tests: the
# release builds keep ccache's caution.
CCACHE_SLOPPINESS=time_macros cmake --build "$main_build" -j "$cores"

echo "== the tests' tools (scripts/setup.sh${release[*]:+ ${release[*]}}, begun beside the main build)"
if ! wait "$setup_pid"; then
    cat "$setup_log" >&2
    echo "scripts/setup.sh${release[*]:+ ${release[*]}} failed" >&2
    exit 1
fi
echo "   installed: $(tail -n 1 "$setup_log"); its output is in $setup_log"

echo "== tests, and the other trees' builds"
cd "$main_build"
# One "cores" slot per core: the tests that keep a core busy (RESOURCE_GROUPS cores:1)
# take turns for them, while up to four tests a core run in all; and two slots for the
# builds of the other trees.
resources="$main_build/resources.json"
{
    printf '{"version": {"major": 1, "minor": 0}, "local": [{"builds": [{"id": "0", "slots": 2}], "cores": ['
    for ((core = 0; core < cores; core++)); do
        printf '%s{"id": "%d", "slots": 1}' "$([ $core = 0 ] || echo ', ')" "$core"
    done
    printf ']}]}\n'
} > "$resources"
# The tests lock in a folder of the build tree (QUELLON_LOCK_FOLDER, tests/CMakeLists.txt): a
# lock file new in the machine's lock folders afterwards is one a test left there for good.
machine_lock_files() {
    local folder
    for folder in /run/lock /var/lock; do
        [ ! -d "$folder" ] || realpath "$folder"
    done | LC_ALL=C sort -u | while read -r folder; do
        find "$folder" -maxdepth 1 -name 'vt-quellon-updater-*' 2>/dev/null || true
    done | LC_ALL=C sort
}
lock_files_before=$(machine_lock_files)
# Component tests open real windows: give them a display with a window manager.
status=0
"$root/scripts/with-display.sh" ctest --output-on-failure -j "$((cores * 4))" --resource-spec-file "$resources" --timeout 600 || status=$?
new_lock_files=$(LC_ALL=C comm -13 <(echo "$lock_files_before") <(machine_lock_files))
if [ -n "$new_lock_files" ]; then
    echo "The tests left lock files in the machine's lock folder ($(wc -l <<< "$new_lock_files") new, such as $(head -n 1 <<< "$new_lock_files")): a test locks outside QUELLON_LOCK_FOLDER" >&2
    exit 1
fi
exit $status
