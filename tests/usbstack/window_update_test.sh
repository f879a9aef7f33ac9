#!/usr/bin/env bash
# The window, on an Xvfb inside the guest, updates a Quellon on the real USB stack, driven by
# the keyboard alone: Enter presses START, and at the end CLOSE. The flash ends equal to the
# image; screenshots of both screens come back with the logs.
source "$(dirname "$0")/../app/x11.sh"
source "$(dirname "$0")/guest.sh"

start_display

start_units window
await 20 unit_log_has "unit 0 application on dummy_udc.0" || fail "the unit did not come up"

"$window" > window.log 2>&1 &
pid=$!
running() { ps -o stat= -p "$pid" | grep -qv '^Z'; }
window_id() {
    if ! running; then
        status=0
        wait "$pid" || status=$?
        fail "the window program ended with status $status before its window showed"
    fi
    wid=$(timeout 10 xdotool search --all --pid "$pid" --onlyvisible --name "$title_pattern" 2> /dev/null | head -n 1) && [ -n "$wid" ]
}
if ! poll_interval=0.5 await 90 window_id; then
    xwininfo -root -tree > windows.txt 2>&1 || true
    timeout 30 import -window root screen.png || true
    fail "no window titled '$title' (see windows.txt and screen.png)"
fi
wait_for_client_size "$wid" 600 400 || fail "the window did not come up at 600 x 400"

# A capture takes a good part of a second of the guest's one emulated core, which the update
# needs: the screen is looked at once a second, and not at all while the unit is being updated.
action_button_shown() {
    timeout 30 import -window "$wid" now.png 2> /dev/null || return 1
    button_face_at now.png 228 361
}
back_in_firmware() { [ "$(grep -c 'unit 0 application' "$out/window-units.log")" = 2 ]; }

poll_interval=1 await 60 action_button_shown || fail "no START button"
mv now.png 1-welcome.png
xdotool key Return
started=$(date +%s.%N)

poll_interval=0.5 await 240 back_in_firmware || fail "the unit did not come back in its new firmware"
poll_interval=1 await 60 action_button_shown || fail "no button on the last screen"
finished=$(date +%s.%N)
mv now.png 2-up-to-date.png
echo "a whole update through the window took $(echo "$finished - $started" | bc) s from START"
xdotool key Return

status=0
wait_for_exit "$pid" 60 || status=$?
[ "$status" = 0 ] || fail "CLOSE ended the window with status $status (124: still running)"

stop_units
flash_is_image window.dump
echo PASS
