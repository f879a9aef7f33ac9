#!/usr/bin/env bash
# The demo under Xvfb, closed while its bootloader client is inside a write that
# the simulated Quellon holds for five seconds (as hidraw does while a device is
# busy): the window goes before the write returns, and the process then ends
# cleanly, status 0, once the write has returned and the device has been closed. A thread killed
# inside the write would end it with a signal instead.
#   demo_close_during_write_test.sh <demo executable> <folder for screenshots>
set -euo pipefail
app="$1"
shots="$2"
mkdir -p "$shots"
source "$(dirname "$0")/x11.sh"

QUELLON_SIM="write-block=5000 erase=100" "$app" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

wid=$(wait_for_window "$pid" "$title_pattern") || fail "no window titled '$title'"
wait_for_client_size "$wid" 600 400 || fail "the window never took its size"
sleep 0.5
click_at "$wid" 300 373 # START

# The panel's line of text (above the bar) reads "Connecting..." until the bootloader client
# has sent its first command ("Satring bootloader..." shows for no time at all, as the screen
# moves on within the same tick). A step is told once its command's write has returned, and
# the next command's write starts at once: from then on every moment of the session but a
# millisecond's read is inside a write held for five seconds, longer than a loaded machine
# takes to show the text and this test to see it.
text_line() { screenshot "$wid" "$shots/now.png"; convert "$shots/now.png" -crop 500x40+50+232 +repage "$1"; }
same_text() { [ "$(compare -metric AE "$shots/connecting.png" "$shots/line.png" null: 2>&1 || true)" = 0 ]; }
wait_for_text_line_to_change() {
    for _ in $(seq 1 200); do
        text_line "$shots/line.png"
        same_text || return 0
        sleep 0.05
    done
    return 1
}
sleep 0.3
text_line "$shots/connecting.png"
wait_for_text_line_to_change || fail "the bootloader client sent no command"
cp "$shots/now.png" "$shots/1-checking.png"

# Closed while the write is held: the window must go before the write returns. The process
# ends only once the write has returned and the device is closed, so a window gone while the
# process still runs went first.
closed_at=$(date +%s.%N)
wmctrl -i -c "$wid"
gone=0
for _ in $(seq 1 1000); do
    if ! xdotool search --all --pid "$pid" --onlyvisible --name "$title_pattern" > /dev/null 2>&1; then
        gone=1
        break
    fi
    sleep 0.01
done
# A process that has ended but is not yet reaped still answers kill -0: its state tells.
case "$(ps -o stat= -p "$pid" 2> /dev/null || true)" in
    "" | Z*) still_running=0 ;;
    *) still_running=1 ;;
esac
echo "the window went $(echo "$(date +%s.%N) - $closed_at" | bc) s after the close request"
[ "$gone" = 1 ] || fail "the window stayed"
[ "$still_running" = 1 ] || fail "the window went only once the process had ended: it waited for the write"

status=0
wait_for_exit "$pid" 10 || status=$?
[ "$status" = 0 ] || fail "the process ended with status $status (124: still running)"
rm -f "$shots/now.png" "$shots/line.png"
echo PASS
