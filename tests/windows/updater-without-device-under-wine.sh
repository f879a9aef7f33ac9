#!/usr/bin/env bash
# Runs the real programs under Wine with no device to find, as the release archive ships them,
# with the test-only cfgmgr32.dll beside them that lets hidapi start under Wine 8. "No Quellon"
# must mean that hidapi looked and found none: where it cannot start, the programs say so, and
# this test fails.
#  - quellon-update.exe --list --json: no Quellon, exit 3;
#  - VTQuellonUpdater.exe shows the welcome screen, and after START it gives up on the
#    application-mode device and shows the bootloader instructions with NEXT, without
#    crashing. Closing the window then ends it with status 0.
#
#   updater-without-device-under-wine.sh <windows build dir> <artefact dir> <programs folder>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/wine-session.sh"
source "$here/main-window.sh"

windows_build_dir="$1"
programs="$3"
wine_session_start "$windows_build_dir" "$2"
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;cfgmgr32=n,b"

status=0
"$WINE64" "$programs/quellon-update.exe" --list --json > "$ARTEFACT_DIR/list.json" 2> "$ARTEFACT_DIR/list.err" || status=$?
cat "$ARTEFACT_DIR/list.json" "$ARTEFACT_DIR/list.err"
[ "$status" -eq 3 ] || fail "quellon-update.exe --list ended with status $status, not 3 (no Quellon)"
grep -q '"result": "noQuellon"' "$ARTEFACT_DIR/list.json" || fail "no noQuellon result"

start_exe "$programs/VTQuellonUpdater.exe"
wait_for_window "$MAIN_WINDOW_TITLE" 90
[ "$(window_size)" = "$MAIN_WINDOW_SIZE" ] || fail "main window is $(window_size), not $MAIN_WINDOW_SIZE"
wait_for_text "Welcome to the Vantorel Quellon firmware updater" 30
wait_for_text "START" 10 "$ACTION_BUTTON_AREA"
screenshot 1-welcome

click_at $ACTION_BUTTON_X $ACTION_BUTTON_Y
wait_for_text "^Quellon firmware update:" 60 "$TEXT_PANEL_AREA"
wait_for_text "NEXT" 10 "$ACTION_BUTTON_AREA"
screenshot 2-bootloader-instructions

timeout 10 wmctrl -i -c "$WINDOW_ID" || fail "could not ask the window to close"
wait_for_exit 30
[ "$APP_STATUS" -eq 0 ] || fail "the program ended with status $APP_STATUS"
if grep -q "Unhandled" "$ARTEFACT_DIR/VTQuellonUpdater.exe.log"; then
    fail "Wine reported an unhandled exception: $(grep -m1 Unhandled "$ARTEFACT_DIR/VTQuellonUpdater.exe.log")"
fi
