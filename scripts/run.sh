#!/usr/bin/env bash
# Installs what is needed, builds the updater (Release) and starts it.
#   scripts/run.sh          the updater, for a Quellon connected by USB
#   scripts/run.sh --demo   the same updater talking to a simulated Quellon
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-release"

target=VTQuellonUpdater
case "${1:-}" in
    --demo) target=VTQuellonUpdaterDemo ;;
    "") ;;
    *) echo "usage: scripts/run.sh [--demo]" >&2; exit 2 ;;
esac

"$root/scripts/setup.sh" --app

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DQUELLON_BUILD_TESTS=OFF -DQUELLON_BUILD_TOOLS=OFF -DQUELLON_BUILD_BENCH=OFF > /dev/null
cmake --build "$build" --target "$target"

exec "$build/app/${target}_artefacts/Release/$target"
