#!/usr/bin/env bash
# Runs a command on a private Xvfb display with a window manager (JUCE's windows
# rely on the window manager's atoms), then tears both down.
#   scripts/with-display.sh <command...>
set -euo pipefail

if [ -n "${QUELLON_KEEP_DISPLAY:-}" ] && [ -n "${DISPLAY:-}" ]; then
    exec "$@"
fi

fifo_dir=$(mktemp -d)
trap 'kill $wm_pid $xvfb_pid 2>/dev/null || true; rm -rf "$fifo_dir"' EXIT

mkfifo "$fifo_dir/displayfd"
exec 3<> "$fifo_dir/displayfd"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp > "$fifo_dir/xvfb.log" 2>&1 &
xvfb_pid=$!

display=""
for _ in $(seq 1 100); do
    read -r -t 0.1 display <&3 && break || true
done
[ -n "$display" ] || { echo "Xvfb did not start" >&2; cat "$fifo_dir/xvfb.log" >&2; exit 1; }
export DISPLAY=":$display"

openbox > "$fifo_dir/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 1 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
done

set +e
"$@"
status=$?
exit $status
