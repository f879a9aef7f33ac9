#!/usr/bin/env bash
# VTQuellonUpdater.exe under Wine, on an Xvfb inside the guest, updates a Quellon on the real
# USB stack, driven by the keyboard alone: Enter presses START, and at the end CLOSE. The last
# screen says the Quellon is up-to-date, the flash ends equal to the image, and screenshots of
# both screens come back with the logs.
source "$(dirname "$0")/wine-guest.sh"
source "$(dirname "$0")/../window-text.sh"
ARTEFACT_DIR="$out"

Xvfb :7 -screen 0 1024x768x24 -nolisten tcp > xvfb.log 2>&1 &
export DISPLAY=:7
await 20 xdpyinfo > /dev/null 2>&1 || fail "Xvfb did not start"
openbox --startup "touch $out/openbox-ready" > openbox.log 2>&1 &
await 60 test -e openbox-ready || fail "openbox did not start"

start_units window
await 20 unit_log_has "unit 0 application on" || fail "the unit did not come up"
start_wine

"$wine" "$programs/VTQuellonUpdater.exe" > window.log 2>&1 &
pid=$!
window_shown() {
    kill -0 "$pid" 2> /dev/null || fail "the window program ended before its window showed"
    WINDOW_ID=$(timeout 10 xdotool search --onlyvisible --name '^Vantorel Quellon firmware updater - version 0\.53$' 2> /dev/null | head -n 1) && [ -n "$WINDOW_ID" ]
}
poll_interval=1 await 300 window_shown || fail "no main window"
# OCR takes the guest's one emulated core for many seconds: the window is read only before and
# after the update, never while it runs.
text_shown() { read_text | grep -Eq -- "$1"; }
poll_interval=2 await 240 text_shown "START" || fail "no START on the welcome screen"
screenshot 1-welcome
timeout 10 xdotool windowactivate --sync "$WINDOW_ID" > /dev/null 2>&1 || true
started=$(date +%s.%N)
xdotool key --window "$WINDOW_ID" Return

back_in_firmware() { [ "$(grep -c 'unit 0 application' "$out/window-units.log")" = 2 ]; }
poll_interval=1 await 900 back_in_firmware || fail "the unit did not come back in its new firmware"
finished=$(date +%s.%N)
poll_interval=2 await 240 text_shown "up-to-date" || fail "the last screen does not say up-to-date"
screenshot 2-up-to-date
echo "a whole update through VTQuellonUpdater.exe took $(echo "$finished - $started" | bc) s from START"

timeout 10 xdotool windowactivate --sync "$WINDOW_ID" > /dev/null 2>&1 || true
xdotool key --window "$WINDOW_ID" Return
closed() { ! kill -0 "$pid" 2> /dev/null; }
await 120 closed || fail "CLOSE did not end the program"
status=0
wait "$pid" || status=$?
[ "$status" = 0 ] || fail "CLOSE ended the window with status $status"

stop_units
flash_is_image window.dump
echo PASS
