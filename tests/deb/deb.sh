# Helpers for the tests of the Debian package, sourced by them.

fail() { echo "FAIL: $*" >&2; exit 1; }

# package_file <folder> -> the .deb that scripts/build-deb.sh left in the folder
package_file() {
    local debs=("$1"/vt-quellon-updater_*.deb)
    [ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "not one vt-quellon-updater .deb in $1: ${debs[*]}"
    echo "${debs[0]}"
}

# unpack <deb> <folder>: the package's files under the folder, as dpkg would lay them down
unpack() {
    dpkg-deb -x "$1" "$2"
}

# check_window <updater>: the window opens with the program's title, and a close
# request from the window manager ends the program with status 0
check_window() {
    local pid wid status=0
    "$1" &
    pid=$!
    wid=$(wait_for_window "$pid" "$title_pattern") || { kill "$pid" 2>/dev/null; fail "$1 shows no window titled '$title'"; }
    echo "window $wid: $(xdotool getwindowname "$wid")"
    wmctrl -i -c "$wid"
    wait_for_exit "$pid" 10 || status=$?
    [ "$status" = 0 ] || { kill "$pid" 2>/dev/null; fail "closing the window ended $1 with status $status (124: still running)"; }
}
