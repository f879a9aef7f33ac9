#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz (the HEX reader, the frame receiver,
# quellon-update's argument parser and the Quellon list's reading of sysfs) with clang and runs each of them for a
# bounded time; fails when a target finds a crash, a sanitizer report or a
# broken check. This is the one entry point for fuzzing, in CI and by hand.
#
#   scripts/fuzz.sh [seconds per target] [build dir]
#
# Defaults: 20 seconds per target, build dir <repo>/build-fuzz, a tree of tests/fuzz
# alone. The build dir may also be the project's clang AddressSanitizer tree, which
# holds the fuzz targets under tests/fuzz (the test command's Fuzz.boundedRun uses
# it). A longer run is the same script with more seconds, e.g. `scripts/fuzz.sh 1800`
# for half an hour per target; the corpus in <fuzz targets' dir>/corpus grows from
# run to run. Findings are written to <fuzz targets' dir>/artifacts.
set -euo pipefail

seconds="${1:-20}"
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${2:-$repo/build-fuzz}"

export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$repo")}" CCACHE_NOHASHDIR=1

if grep -qs '^QUELLON_BUILD_FUZZERS:BOOL=ON' "$build_dir/CMakeCache.txt"; then
    targets_dir="$build_dir/tests/fuzz"
else
    if [ ! -f "$build_dir/build.ninja" ]; then
        CC=clang CXX=clang++ cmake -S "$repo/tests/fuzz" -B "$build_dir" -G Ninja >/dev/null
    fi
    targets_dir="$build_dir"
fi
ninja -C "$build_dir" -j2 HexFileFuzzer FrameReceiverFuzzer CommandLineOptionsFuzzer HidrawUnitsFuzzer >/dev/null

# Seeds for the reader: the image's first and last lines, the line endings and
# malformed lines it has to cope with, and every input that once found a fault
# (tests/fuzz/corpus), so that each run tries them again.
hex_seeds="$targets_dir/seeds/HexFile"
mkdir -p "$hex_seeds"
image="$repo/resources/vt_quell_v053.hex"
head -n 40 "$image" >"$hex_seeds/image-start.hex"
tail -n 8 "$image" >"$hex_seeds/image-end.hex"
head -n 12 "$image" | tr -d '\r' >"$hex_seeds/lf-endings.hex"
head -n 12 "$image" | tr -d '\n' >"$hex_seeds/cr-endings.hex"
printf ':020000041FC01B\r\n:0100000001fe7\r\n:\r\n\r\n:zz\r\n0100\r\n:00000001ff' >"$hex_seeds/odd-lines.hex"

failed=0
summary=""

run_target() {
    local name="$1" seeds="$2"
    local corpus="$targets_dir/corpus/$name" log="$targets_dir/$name.log"
    mkdir -p "$corpus" "$targets_dir/artifacts"

    local status=0
    "$targets_dir/$name" "$corpus" $seeds \
        -max_total_time="$seconds" -max_len=4096 -use_value_profile=1 -print_final_stats=1 \
        -artifact_prefix="$targets_dir/artifacts/$name-" >"$log" 2>&1 || status=$?

    local runs
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"

    if [ "$status" -ne 0 ]; then
        failed=1
        summary+="$name: FAILED after ${runs:-?} executions (exit $status), see $log"$'\n'
        tail -n 40 "$log" >&2
    else
        summary+="$name: ${runs:-?} executions in ${seconds} s, clean"$'\n'
    fi
}

run_target HexFileFuzzer "$hex_seeds $repo/tests/fuzz/corpus/HexFile"
run_target FrameReceiverFuzzer ""
run_target CommandLineOptionsFuzzer "$repo/tests/fuzz/corpus/CommandLineOptions"
run_target HidrawUnitsFuzzer "$repo/tests/fuzz/corpus/HidrawUnits"

printf '%s' "$summary"
exit "$failed"
