#!/usr/bin/env bash
# VTQuellonUpdater.exe under Wine, on an Xvfb inside the guest, updates a Quellon on the real
# USB stack, driven by the keyboard alone: Enter presses START, and at the end CLOSE. The last
# screen says the Quellon is up-to-date, the flash ends equal to the image, and screenshots of
# both screens come back with the logs.
source "$(dirname "$0")/wine-guest.sh"
source "$(dirname "$0")/../window-text.sh"
source "$(dirname "$0")/../main-window.sh"
ARTEFACT_DIR="$out"
# The screen as it was, beside the logs, when a step did not come.
fail_on_screen() {
    screenshot failure > /dev/null 2>&1 || true
    fail "$@"
}

start_display

start_units window
await 20 unit_log_has "unit 0 application on" || fail "the unit did not come up"
start_wine

"$wine" "$programs/VTQuellonUpdater.exe" > window.log 2>&1 &
pid=$!
window_shown() {
    kill -0 "$pid" 2> /dev/null || fail "the window program ended before its window showed"
    WINDOW_ID=$(timeout 10 xdotool search --onlyvisible --name '^Vantorel Quellon firmware updater - version 0\.53$' 2> /dev/null | head -n 1) && [ -n "$WINDOW_ID" ]
}
poll_interval=1 await 600 window_shown || fail_on_screen "no main window"
echo "the main window showed $(echo "$(date +%s.%N) - $wine_started" | bc) s after Wine's first program began"
# OCR takes the guest's one emulated core for many seconds: the window is read only before and
# after the update, never while it runs.
text_shown() { read_text "$2" | grep -Eq -- "$1"; }
poll_interval=2 await 600 text_shown "START" "$ACTION_BUTTON_AREA" || fail_on_screen "no START on the welcome screen"
screenshot 1-welcome
# Enter goes where the keyboard's focus is: to the window, once Wine has made it active.
focused() {
    timeout 10 xdotool windowactivate "$WINDOW_ID" > /dev/null 2>&1 || true
    [ "$(timeout 10 xdotool getwindowfocus 2> /dev/null)" = "$WINDOW_ID" ]
}
poll_interval=1 await 60 focused || fail_on_screen "the window never had the keyboard's focus"
started=$(date +%s.%N)
# Through XTEST, as a keyboard would: Wine takes no key events sent to a window.
xdotool key Return
restarting() { unit_log_has "unit 0 restarting"; }
poll_interval=1 await 600 restarting || fail_on_screen "Enter on the welcome screen did not restart the unit"

back_in_firmware() { [ "$(grep -c 'unit 0 application' "$out/window-units.log")" = 2 ]; }
poll_interval=1 await 1500 back_in_firmware || fail_on_screen "the unit did not come back in its new firmware"
finished=$(date +%s.%N)
poll_interval=2 await 240 text_shown "CLOSE" "$ACTION_BUTTON_AREA" || fail_on_screen "no CLOSE on the last screen"
poll_interval=2 await 60 text_shown "Your Vantorel Quellon is up-to-date" "$TEXT_PANEL_AREA" || fail_on_screen "the last screen does not say up-to-date"
screenshot 2-up-to-date
echo "a whole update through VTQuellonUpdater.exe took $(echo "$finished - $started" | bc) s from START"

timeout 10 xdotool windowactivate --sync "$WINDOW_ID" > /dev/null 2>&1 || true
xdotool key Return
closed() { ! kill -0 "$pid" 2> /dev/null; }
await 120 closed || fail "CLOSE did not end the program"
status=0
wait "$pid" || status=$?
[ "$status" = 0 ] || fail "CLOSE ended the window with status $status"

stop_units
flash_is_image window.dump
echo PASS
