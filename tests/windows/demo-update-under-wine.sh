#!/usr/bin/env bash
# Runs VTQuellonUpdaterDemo.exe under Wine and updates the simulated Quellon
# as a person would: START, wait for the up-to-date screen, CLOSE. Then the
# simulated device's flash must hold exactly the embedded firmware image.
#
#   demo-update-under-wine.sh <windows build dir> <artefact dir> <ExpectedFlashDump tool>
#
# ExpectedFlashDump prints what the flash must hold after programming the
# embedded image, in the simulated device's dump format.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/wine-session.sh"
source "$here/main-window.sh"

windows_build_dir="$1"
wine_session_start "$windows_build_dir" "$2"

expected_dump="$ARTEFACT_DIR/expected-flash-dump.txt"
"$3" >"$expected_dump" || fail "$3 could not decode the firmware image"

# The simulated device writes its flash here when the program shuts hidapi down.
flash_dump="$ARTEFACT_DIR/flash-dump.txt"
export QUELLON_SIM="dump=Z:${flash_dump//\//\\}"

start_exe "$windows_build_dir/bin/VTQuellonUpdaterDemo.exe"
wait_for_window "$MAIN_WINDOW_TITLE" 90
[ "$(window_size)" = "$MAIN_WINDOW_SIZE" ] || fail "main window is $(window_size), not $MAIN_WINDOW_SIZE"
wait_for_text "Welcome to the Vantorel Quellon firmware updater" 30
wait_for_text "START" 10 "$ACTION_BUTTON_AREA"
screenshot 1-welcome

click_at $ACTION_BUTTON_X $ACTION_BUTTON_Y
started=$SECONDS
wait_for_text "Programming|up-to-date" 60 "$TEXT_PANEL_AREA"
screenshot 2-updating
wait_for_text "CLOSE" 600 "$ACTION_BUTTON_AREA"
note "update took about $((SECONDS - started)) s from START to the up-to-date screen"
wait_for_text "Your Vantorel Quellon is up-to-date" 10 "$TEXT_PANEL_AREA"
screenshot 3-up-to-date

click_at $ACTION_BUTTON_X $ACTION_BUTTON_Y
wait_for_exit 30
[ "$APP_STATUS" -eq 0 ] || fail "the program ended with status $APP_STATUS"

[ -s "$flash_dump" ] || fail "the simulated device left no flash dump in $flash_dump"
if ! cmp -s "$expected_dump" "$flash_dump"; then
    diff "$expected_dump" "$flash_dump" | head -n 20 >&2
    fail "the simulated flash differs from the firmware image"
fi
note "flash holds the image: $(wc -l <"$flash_dump") dump lines, as expected"
