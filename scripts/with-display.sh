#!/usr/bin/env bash
# Runs a command on a private Xvfb display with a window manager (JUCE's windows
# rely on the window manager's atoms), then tears both down.
#   scripts/with-display.sh <command...>
set -euo pipefail

if [ -n "${QUELLON_KEEP_DISPLAY:-}" ] && [ -n "${DISPLAY:-}" ]; then
    exec "$@"
fi

work_dir=$(mktemp -d)
xvfb_pid="" wm_pid=""
trap 'kill $wm_pid $xvfb_pid 2>/dev/null || true; rm -rf "$work_dir"' EXIT

# Xvfb picks a free display and writes its number, then a newline, to fd 3. A
# file rather than a pipe: bash's `read -t` can drop a byte that arrives as it
# times out, and the number is only ours once the whole line is there.
display_file="$work_dir/display-number"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >"$work_dir/xvfb.log" 2>&1 &
xvfb_pid=$!

deadline=$((SECONDS + 30)) # a busy machine has been seen to take seconds
until [ -f "$display_file" ] && [ "$(wc -l <"$display_file")" -ge 1 ]; do
    if ! kill -0 "$xvfb_pid" 2>/dev/null || [ $SECONDS -ge $deadline ]; then
        echo "Xvfb did not start" >&2
        cat "$work_dir/xvfb.log" >&2
        exit 1
    fi
    sleep 0.05
done
display=$(head -n 1 "$display_file")
export DISPLAY=":$display"

openbox > "$work_dir/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 1 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
done

set +e
"$@"
status=$?
exit $status
