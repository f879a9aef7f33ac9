#!/usr/bin/env bash
# Runs a command on a private Xvfb display with a window manager, then tears
# both down.
#   scripts/with-display.sh <command...>
set -euo pipefail

if [ -n "${QUELLON_KEEP_DISPLAY:-}" ] && [ -n "${DISPLAY:-}" ]; then
    exec "$@"
fi

source "$(dirname "${BASH_SOURCE[0]}")/private-display.sh"

work_dir=$(mktemp -d)
PRIVATE_DISPLAY_PIDS=()
trap 'kill "${PRIVATE_DISPLAY_PIDS[@]}" 2>/dev/null || true; rm -rf "$work_dir"' EXIT
start_private_display "$work_dir"

set +e
"$@"
status=$?
exit $status
