#!/usr/bin/env bash
# Runs the real VTQuellonUpdater.exe under Wine, whose hid.dll lacks functions
# that hidapi's Windows back end needs: it shows the welcome screen, and after
# START it says that the USB HID support could not be started (rather than
# asking to connect the Quellon), with RETRY, without crashing. Closing the
# window then ends it with status 0.
#
#   updater-without-device-under-wine.sh <windows build dir> <artefact dir>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/wine-session.sh"
source "$here/main-window.sh"

windows_build_dir="$1"
wine_session_start "$windows_build_dir" "$2"

start_exe "$windows_build_dir/bin/VTQuellonUpdater.exe"
wait_for_window "$MAIN_WINDOW_TITLE" 90
[ "$(window_size)" = "$MAIN_WINDOW_SIZE" ] || fail "main window is $(window_size), not $MAIN_WINDOW_SIZE"
wait_for_text "Welcome to the Vantorel Quellon firmware updater" 30
wait_for_text "START" 10 "$ACTION_BUTTON_AREA"
screenshot 1-welcome

click_at $ACTION_BUTTON_X $ACTION_BUTTON_Y
wait_for_text "USB HID support" 60 "$TEXT_PANEL_AREA"
wait_for_text "RETRY" 10 "$ACTION_BUTTON_AREA"
screenshot 2-no-hid-support

timeout 10 wmctrl -i -c "$WINDOW_ID" || fail "could not ask the window to close"
wait_for_exit 30
[ "$APP_STATUS" -eq 0 ] || fail "the program ended with status $APP_STATUS"
if grep -q "Unhandled" "$ARTEFACT_DIR/VTQuellonUpdater.exe.log"; then
    fail "Wine reported an unhandled exception: $(grep -m1 Unhandled "$ARTEFACT_DIR/VTQuellonUpdater.exe.log")"
fi
