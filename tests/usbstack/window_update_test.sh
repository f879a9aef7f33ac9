#!/usr/bin/env bash
# The window, on an Xvfb inside the guest, updates a Quellon on the real USB stack, driven
# by the keyboard alone: Enter presses each action button as it comes (START, NEXT, ...,
# CLOSE). The flash ends equal to the image; screenshots come back with the logs.
source "$(dirname "$0")/guest.sh"
source "$(dirname "$0")/../app/x11.sh"
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND" >&2' ERR

Xvfb :7 -screen 0 1024x768x24 -nolisten tcp > xvfb.log 2>&1 &
export DISPLAY=:7
await 20 xdpyinfo > /dev/null 2>&1 || fail "Xvfb did not start"
openbox > openbox.log 2>&1 &
await 20 wmctrl -m > /dev/null 2>&1 || fail "openbox did not start"

start_units window
await 20 unit_log_has "unit 0 application on dummy_udc.0" || fail "the unit did not come up"

"$window" > window.log 2>&1 &
pid=$!
wid=$(wait_for_window "$pid" "$title_pattern" 60) || fail "no window titled '$title'"
wait_for_client_size "$wid" 600 400 || fail "the window did not come up at 600 x 400"

running() { ps -o stat= -p "$pid" | grep -qv '^Z'; }
action_button_shown() {
    screenshot "$wid" now.png
    button_face_at now.png 228 361
}
action_button_gone_or_exited() {
    running || return 0
    timeout 5 import -window "$wid" after.png 2> /dev/null || return 1
    ! button_face_at after.png 228 361
}

presses=0
while running; do
    [ "$presses" -lt 6 ] || fail "still running after $presses presses of Enter"
    poll_interval=1 await 120 action_button_shown || fail "no action button within 120 s after $presses presses of Enter"
    presses=$((presses + 1))
    cp now.png "$presses-before-enter.png"
    [ "$presses" = 1 ] && started=$(date +%s.%N)
    # The last screen's button is CLOSE: the update's time ends where it shows.
    finished=$(date +%s.%N)
    xdotool key --window "$wid" Return
    await 20 action_button_gone_or_exited || fail "Enter number $presses pressed nothing"
done
rm -f now.png after.png

status=0
wait "$pid" || status=$?
[ "$status" = 0 ] || fail "CLOSE ended the window with status $status"
[ "$presses" -ge 2 ] || fail "the window ended after $presses presses of Enter"
echo "a whole update through the window took $(echo "$finished - $started" | bc) s from START"

stop_units
flash_is_image window.dump
echo "PASS after $presses presses of Enter"
