#!/usr/bin/env bash
# The real updater under Xvfb, looked at and driven as a person would.
#   app_window_test.sh <updater executable> <folder for screenshots>
set -euo pipefail
app="$1"
shots="$2"
mkdir -p "$shots"
source "$(dirname "$0")/x11.sh"

pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT

# Arguments on the command line change nothing.
"$app" --demo --reset /nonexistent/file &
first=$!
pids+=("$first")
wid=$(wait_for_window "$first" "$title_pattern") || fail "no window titled '$title'"

wait_for_client_size "$wid" 600 400 || true
read -r x y w h <<< "$(window_geometry "$wid")"
echo "window $wid at $x,$y size ${w}x$h"
[ "$w" = 600 ] && [ "$h" = 400 ] || fail "client area is ${w}x$h, not 600x400"

read -r screen_w screen_h <<< "$(xdpyinfo | awk '/dimensions:/ {split($2, d, "x"); print d[1], d[2]}')"
centre_x=$((x + w / 2)); centre_y=$((y + h / 2))
[ $((centre_x - screen_w / 2)) -ge -40 ] && [ $((centre_x - screen_w / 2)) -le 40 ] || fail "not centred horizontally ($centre_x)"
[ $((centre_y - screen_h / 2)) -ge -40 ] && [ $((centre_y - screen_h / 2)) -le 40 ] || fail "not centred vertically ($centre_y)"

sleep 0.5
screenshot "$wid" "$shots/welcome.png"
[ "$(pixel_at "$shots/welcome.png" 228 361)" = "51,51,51" ] || fail "START button not drawn as a flat 0x333333 face"

# SHOW CHANGELOG opens a second window of the same process.
click_at "$wid" 512 373
changelog=$(wait_for_window "$first" '^Changelog$' 10) || fail "SHOW CHANGELOG opened no window titled 'Changelog'"
wait_for_client_size "$changelog" 500 350 || true
read -r cx cy cw ch <<< "$(window_geometry "$changelog")"
[ "$cw" = 500 ] && [ "$ch" = 350 ] || fail "changelog window is ${cw}x$ch"
sleep 0.5
screenshot "$changelog" "$shots/changelog.png"

# A second copy runs side by side, with its own window (on top of the first: both are centred).
"$app" &
second=$!
pids+=("$second")
wait_for_window "$second" "$title_pattern" > /dev/null || fail "the second copy shows no window"
kill -0 "$first" || fail "the first copy ended when the second started"

# A close request from the window manager ends the process at once, with status 0.
wmctrl -i -c "$wid"
status=0
wait_for_exit "$first" 5 || status=$?
[ "$status" = 0 ] || fail "closing the window ended the process with status $status (124: still running)"

wmctrl -i -c "$(wait_for_window "$second" "$title_pattern")"
status=0
wait_for_exit "$second" 5 || status=$?
[ "$status" = 0 ] || fail "the second copy ended with status $status"

echo "PASS"
