# Sourced by the Windows stack tests' guest scripts (as root, in the test's output folder, in a
# guest of tests/usbstack/run-in-guest.sh): the Windows programs under Wine, whose HID bus reads
# hidraw through udev, against Quellons played by quellon-gadget on the kernel's device side.
# Every guest script takes the same arguments:
#   <quellon-gadget> <expected flash dump> <folder laid out by prepare.sh>
set -euo pipefail
stack="$3"
# The Linux tests' helpers (start_units, await, fail, flash_is_image, ...), without their programs.
set -- "" "" "$1" "$2" ""
source "$(dirname "${BASH_SOURCE[0]}")/../../usbstack/guest.sh"

programs="$stack/programs"
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
export WINEPREFIX=/tmp/wine-prefix WINEDEBUG=-all WINEARCH=win64
# Wine 8's own configuration manager lacks two functions hidapi needs: the one beside the
# programs is loaded first. No Mono or Gecko, as when the prefix was made.
export WINEDLLOVERRIDES="cfgmgr32=n,b;mscoree,mshtml="

# start_wine: the prefix made writable, udev (Wine's HID bus follows hidraw nodes through
# udev's events), a display unless the test has one (without one Wine makes no window, not even
# the hidden one the command line's message loop runs on) and a window held up. Wine's desktop
# process starts on the first window any program makes; on the guest's emulated CPU it takes
# longer than a program waits for it, so a window is made first, by a program that tries until
# it succeeds and then holds it.
start_wine() {
    if [ -z "${DISPLAY:-}" ]; then
        Xvfb :9 -screen 0 1024x768x24 -nolisten tcp > xvfb.log 2>&1 &
        export DISPLAY=:9
        await 30 xdpyinfo > /dev/null 2>&1 || fail "Xvfb did not start"
    fi
    mkdir -p /tmp/wine-layers/upper /tmp/wine-layers/work "$WINEPREFIX"
    mount -t overlay overlay -o "lowerdir=$stack/prefix,upperdir=/tmp/wine-layers/upper,workdir=/tmp/wine-layers/work" "$WINEPREFIX"
    /lib/systemd/systemd-udevd --daemon
    udevadm trigger --action=add > /dev/null 2>&1 || true
    udevadm settle --timeout=60 || true
    trap stop_wine EXIT
    wine_started=$(date +%s.%N)
    # Kept up between the programs: each would otherwise start it again, with Wine's services
    # and its HID bus, which takes the emulated CPU most of a minute.
    "$wineserver" --persistent
    hold_window
    echo "Wine's first program held its window after $(echo "$(date +%s.%N) - $wine_started" | bc) s"
}

# hold_window: HoldWindow.exe started until one holds its window. Once Wine's desktop process
# has failed to start for a program, that program never gets a window, however often it tries:
# each try that runs out is followed by a new program, which starts the desktop process again.
hold_window() {
    local deadline=$(($(date +%s) + 900)) tries=0 pid=""
    until [ -e "$out/window-held" ]; do
        [ "$(date +%s)" -lt "$deadline" ] || fail "no window could be held up in $tries tries (see hold-window.log)"
        if [ -z "$pid" ] || ! kill -0 "$pid" 2> /dev/null; then
            tries=$((tries + 1))
            "$wine" "$programs/HoldWindow.exe" 90 "Z:$out/window-held" >> hold-window.log 2>&1 &
            pid=$!
        fi
        sleep 0.5
    done
    [ "$tries" = 1 ] || echo "a window was held up at try $tries"
}

stop_wine() {
    local status=$?
    "$wineserver" -k > /dev/null 2>&1 || true
    exit $status
}

# quellon_update [arguments...]: the command line under Wine, in the foreground
quellon_update() {
    "$wine" "$programs/quellon-update.exe" "$@"
}

# listed <count>: quellon-update.exe --list --json shows that many Quellons
listed() {
    [ "$(quellon_update --list --json 2> /dev/null | grep -c '"event": "device"')" = "$1" ]
}

# json_field <line> <name>: a string field's value, as JSON writes it
json_field() {
    sed -n "s/.*\"$2\": \"\\([^\"]*\\)\".*/\\1/p" <<< "$1" | head -n 1
}
