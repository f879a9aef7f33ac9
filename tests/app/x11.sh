# Helpers for driving a real app window under Xvfb, sourced by the app tests.

title='Vantorel Quellon firmware updater - version 0.53'
title_pattern='^Vantorel Quellon firmware updater - version 0\.53$'

fail() { echo "FAIL: $*" >&2; exit 1; }

# Say where a script stopped when a command fails under set -e.
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND" >&2' ERR

# wait_for_window <pid> <name regex> [seconds] -> prints the window id
wait_for_window() {
    local pid="$1" pattern="$2" seconds="${3:-20}" wid=""
    for _ in $(seq 1 $((seconds * 10))); do
        wid=$(xdotool search --all --pid "$pid" --onlyvisible --name "$pattern" 2>/dev/null | head -n 1 || true)
        [ -n "$wid" ] && { echo "$wid"; return 0; }
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# window_geometry <wid> -> "x y width height" of the client area, in screen coordinates
window_geometry() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
                             /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print x, y, w, h}'
}

# wait_for_client_size <wid> <width> <height> [seconds]: true once the client area has that
# size; a window can be mapped a moment before the window manager has applied its size
wait_for_client_size() {
    local wid="$1" width="$2" height="$3" seconds="${4:-10}" w h
    for _ in $(seq 1 $((seconds * 10))); do
        read -r _ _ w h <<< "$(window_geometry "$wid")"
        [ "$w" = "$width" ] && [ "$h" = "$height" ] && return 0
        sleep 0.1
    done
    return 1
}

# click_at <wid> <x> <y>: a left click at a point of the window's client area
click_at() {
    # JUCE takes a click only after the pointer has entered: move, let it settle, then click.
    xdotool mousemove --window "$1" "$2" "$3"
    sleep 0.2
    xdotool click 1
}

# pixel_at <png> <x> <y> -> "r,g,b" as 0..255
pixel_at() {
    convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- | tail -n 1 | sed -E 's/.*\(([0-9]+),([0-9]+),([0-9]+).*/\1,\2,\3/'
}

screenshot() {
    # A capture can fail while the machine is busy; try again before giving up.
    for _ in 1 2 3 4 5; do
        import -window "$1" "$2" 2> /dev/null && return 0
        sleep 0.2
    done
    fail "could not capture window $1"
}

# wait_for_exit <pid> <seconds> -> the process's exit status, or 124 when it did not end
wait_for_exit() {
    local pid="$1" seconds="$2"
    for _ in $(seq 1 $((seconds * 20))); do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid"
            return $?
        fi
        sleep 0.05
    done
    return 124
}

# button_face_at <png> <x> <y>: true when the pixel is a button face, normal (0x333333) or under the mouse (0x5a5a5a)
button_face_at() {
    case "$(pixel_at "$1" "$2" "$3")" in
        "51,51,51" | "90,90,90") return 0 ;;
        *) return 1 ;;
    esac
}
