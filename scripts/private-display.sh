# A private X display for the tests: Xvfb on a free display number, with openbox
# on it (JUCE's windows rely on the window manager's atoms). Sourced by
# scripts/with-display.sh and by the Wine session.

# start_private_display <directory for its files> : exports DISPLAY and appends
# the servers' process ids to PRIVATE_DISPLAY_PIDS (window manager last), which
# the caller stops, also when this returns 1 because either did not start.
#
# A display that does not come up is tried again, twice: once, with several tests
# starting their displays at the same moment on a loaded machine, openbox could not
# open the display Xvfb had just named.
start_private_display() {
    local dir="$1" attempt
    for attempt in 1 2 3; do
        local first_pid=${#PRIVATE_DISPLAY_PIDS[@]}
        start_private_display_once "$dir" && return 0
        echo "private display, attempt $attempt of 3: did not come up" >&2
        kill "${PRIVATE_DISPLAY_PIDS[@]:$first_pid}" 2>/dev/null || true
    done
    return 1
}

start_private_display_once() {
    local dir="$1"
    local display_file="$dir/display-number" deadline=$((SECONDS + 30)) # a loaded machine has taken seconds

    # Xvfb writes the number, then a newline, to fd 3. A file rather than a pipe:
    # bash's `read -t` can drop a byte that arrives as it times out, and the
    # number is only ours once the whole line is there.
    rm -f "$display_file"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >"$dir/xvfb.log" 2>&1 &
    local xvfb_pid=$!
    PRIVATE_DISPLAY_PIDS+=("$xvfb_pid")

    until [ -f "$display_file" ] && [ "$(wc -l <"$display_file")" -ge 1 ]; do
        if ! kill -0 "$xvfb_pid" 2>/dev/null || [ $SECONDS -ge $deadline ]; then
            echo "Xvfb did not start" >&2
            cat "$dir/xvfb.log" >&2
            return 1
        fi
        sleep 0.05
    done
    export DISPLAY=":$(head -n 1 "$display_file")"

    # openbox is ready once it has published the work area, the last thing it sets
    # up: a window that asks for the screen's size before then may be misplaced.
    openbox >"$dir/openbox.log" 2>&1 &
    local openbox_pid=$!
    PRIVATE_DISPLAY_PIDS+=("$openbox_pid")
    deadline=$((SECONDS + 30))
    until timeout 5 xprop -root _NET_WORKAREA 2>/dev/null | grep -q '='; do
        if ! kill -0 "$openbox_pid" 2>/dev/null || [ $SECONDS -ge $deadline ]; then
            echo "openbox did not start on $DISPLAY (Xvfb $(kill -0 "$xvfb_pid" 2>/dev/null && echo running || echo gone))" >&2
            cat "$dir/openbox.log" "$dir/xvfb.log" >&2
            return 1
        fi
        sleep 0.1
    done
}
