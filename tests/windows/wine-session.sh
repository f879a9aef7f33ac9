# Helpers for driving a Windows executable under Wine the way a person would:
# a private X server with a window manager, mouse clicks with xdotool, and
# reading the window with screenshots and OCR. Sourced by the Wine tests.
#
# Everything started here is stopped by wine_session_stop (installed as an
# EXIT trap by wine_session_start), by process id, plus the wineserver of the
# private prefix.

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/private-display.sh"
source "$(dirname "${BASH_SOURCE[0]}")/window-text.sh"

WINE64=${WINE64:-/usr/lib/wine/wine64}
WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver}

session_pids=()
PRIVATE_DISPLAY_PIDS=()
APP_PID=""
APP_STATUS=""
WINDOW_ID=""

fail() {
    echo "FAIL: $*" >&2
    [ -n "${ARTEFACT_DIR:-}" ] && screenshot "failure" >/dev/null 2>&1
    exit 1
}

note() { echo "-- $*"; }

# wine_session_start <windows build dir> <artefact dir>
wine_session_start() {
    wine_prefix_start "$@"
    start_display
}

# wine_prefix_start <windows build dir> <artefact dir> : the private prefix alone, no display,
# for console programs
wine_prefix_start() {
    local windows_build_dir
    windows_build_dir="$(cd "$1" && pwd)"
    rm -rf "$2"
    mkdir -p "$2"
    ARTEFACT_DIR="$(cd "$2" && pwd)"

    export WINEPREFIX="$windows_build_dir/wine/prefix"
    export WINEDEBUG=-all
    export WINEARCH=win64
    # No Mono or Gecko: nothing here needs them and there is no network to fetch them.
    export WINEDLLOVERRIDES="mscoree,mshtml="

    trap wine_session_stop EXIT
    initialise_prefix "$windows_build_dir/wine"
}

initialise_prefix() {
    local wine_dir="$1"
    mkdir -p "$wine_dir"
    if [ -f "$wine_dir/initialised" ]; then
        return
    fi
    note "initialising the Wine prefix $WINEPREFIX"
    rm -rf "$WINEPREFIX"
    env -u DISPLAY timeout 300 "$WINE64" wineboot --init >"$wine_dir/wineboot.log" 2>&1 ||
        fail "wineboot did not finish (see $wine_dir/wineboot.log)"
    timeout 60 "$WINESERVER" -w || true
    touch "$wine_dir/initialised"
}

start_display() {
    local status=0
    start_private_display "$ARTEFACT_DIR" || status=$?
    session_pids+=("${PRIVATE_DISPLAY_PIDS[@]}")
    [ $status -eq 0 ] || fail "no private display (see $ARTEFACT_DIR)"
    note "display $DISPLAY with openbox"
}

wine_session_stop() {
    local status=$?
    if [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null; then
        kill "$APP_PID" 2>/dev/null || true
    fi
    [ -n "${WINEPREFIX:-}" ] && timeout 30 "$WINESERVER" -k 2>/dev/null || true
    local index
    for ((index = ${#session_pids[@]} - 1; index >= 0; index--)); do
        kill "${session_pids[index]}" 2>/dev/null || true
    done
    for pid in "${session_pids[@]}" $APP_PID; do
        wait "$pid" 2>/dev/null || true
    done
    exit $status
}

# start_exe <exe> : runs it under Wine in the background; APP_PID is the Wine
# loader, whose exit status is the program's.
start_exe() {
    local exe="$1"
    [ -f "$exe" ] || fail "$exe does not exist (run scripts/build-windows.sh)"
    "$WINE64" "$exe" >"$ARTEFACT_DIR/$(basename "$exe").log" 2>&1 &
    APP_PID=$!
}

# wait_for_window <exact title> <timeout in s> : sets WINDOW_ID
wait_for_window() {
    local title="$1" deadline=$((SECONDS + $2))
    WINDOW_ID=""
    while [ $SECONDS -lt $deadline ]; do
        WINDOW_ID=$(timeout 5 xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1 || true)
        [ -n "$WINDOW_ID" ] && return 0
        kill -0 "$APP_PID" 2>/dev/null || fail "the program ended before its window \"$title\" appeared"
        sleep 0.5
    done
    fail "no window \"$title\" within $2 s"
}

# window_size : prints "<width>x<height>" of WINDOW_ID
window_size() {
    timeout 5 xdotool getwindowgeometry "$WINDOW_ID" | sed -n 's/^ *Geometry: *//p'
}

# click_at <x> <y> : a left click at that point of WINDOW_ID's client area
click_at() {
    timeout 5 xdotool mousemove --window "$WINDOW_ID" "$1" "$2" sleep 0.2 mousedown 1 sleep 0.1 mouseup 1 ||
        fail "could not click at $1,$2"
}

# wait_for_text <extended regex> <timeout in s> [crop] : polls the OCR
wait_for_text() {
    local pattern="$1" deadline=$((SECONDS + $2)) crop="${3:-}" text=""
    while [ $SECONDS -lt $deadline ]; do
        text=$(read_text "$crop")
        if grep -Eq -- "$pattern" <<<"$text"; then
            return 0
        fi
        kill -0 "$APP_PID" 2>/dev/null || fail "the program ended while waiting for /$pattern/ (last read: \"$text\")"
        sleep 1
    done
    fail "no /$pattern/ within $2 s (last read: \"$text\")"
}

# wait_for_exit <timeout in s> : sets APP_STATUS to the program's exit status
wait_for_exit() {
    local deadline=$((SECONDS + $1))
    while kill -0 "$APP_PID" 2>/dev/null; do
        [ $SECONDS -lt $deadline ] || fail "the program did not end within $1 s"
        sleep 0.5
    done
    APP_STATUS=0
    wait "$APP_PID" || APP_STATUS=$?
    APP_PID=""
}
