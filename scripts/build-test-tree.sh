#!/usr/bin/env bash
# Builds one of the trees whose programs the main tree's tests run:
#
#   scripts/build-test-tree.sh thread <dir> <targets...>
#       this project, every file of it compiled with -fsanitize=thread, without the
#       programs, tools and benchmarks (the sanitizer tests need none of them);
#   scripts/build-test-tree.sh address,undefined <dir> <targets...>
#       the same with -fsanitize=address,undefined, by clang, with the libFuzzer targets
#       of tests/fuzz among its targets: one JUCE core serves the sanitizer tests and
#       the fuzzers.
#
# scripts/test.sh has CTest run it as a test of its own (Build.*), niced, beside the
# main tree's tests.
set -euo pipefail

repo_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[ $# -ge 3 ] || { sed -n '2,13p' "$0" >&2; exit 2; }
kind="$1" dir="$2"
shift 2
jobs=$(nproc)

export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$repo_dir}" CCACHE_NOHASHDIR=1
# juce_core names the time of its compile (__TIME__), which nothing here reads; without
# this, ccache compiles it again every time.
export CCACHE_SLOPPINESS=time_macros
# Line tables are all the debug information a sanitizer's report needs for file and line.
line_tables=-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"

[ $# -ge 1 ] || { echo "name the targets to build under -fsanitize=$kind" >&2; exit 2; }
compiler=() fuzzers=()
if [[ "$kind" == *address* ]]; then
    compiler=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
    fuzzers=(-DQUELLON_BUILD_FUZZERS=ON)
fi
cmake -S "$repo_dir" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$line_tables" \
      "${compiler[@]}" "${fuzzers[@]}" -DQUELLON_SANITIZER="$kind" \
      -DQUELLON_BUILD_APPS=OFF -DQUELLON_BUILD_TOOLS=OFF -DQUELLON_BUILD_BENCH=OFF > /dev/null
exec cmake --build "$dir" -j "$jobs" --target "$@"
