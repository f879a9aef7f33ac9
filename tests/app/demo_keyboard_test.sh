#!/usr/bin/env bash
# The demo updater under Xvfb driven by the keyboard alone: Enter presses START,
# then NEXT (the simulated Quellon turns up only after the first attempt has
# given up), and at the end CLOSE. Before each press the action button must show
# its focus ring; no click is made.
#   demo_keyboard_test.sh <demo executable> <expected flash dump> <folder for screenshots>
set -euo pipefail
app="$1"
expected_dump="$2"
shots="$3"
mkdir -p "$shots"
source "$(dirname "$0")/x11.sh"

dump="$shots/flash.dump"
rm -f "$dump"

QUELLON_SIM="dump=$dump erase=300 appear-after=8000" "$app" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

# running: the app has not ended (an ended child stays a zombie until waited for, and kill -0 still finds it)
running() {
    ps -o stat= -p "$pid" | grep -qv '^Z'
}

# await <seconds> <command...>: true once the command succeeds
await() {
    local seconds="$1"
    shift
    for _ in $(seq 1 $((seconds * 10))); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# The action button is on screen, with the light ring of the keyboard focus along its edge.
action_button_focused() {
    screenshot "$wid" "$shots/now.png"
    button_face_at "$shots/now.png" 228 361 && [ "$(pixel_at "$shots/now.png" 226 359)" = "224,224,224" ]
}

# After CLOSE the window may go while it is being captured, which can leave import waiting
# for ever: a capture here is given a few seconds, and a failed one is tried again.
action_button_gone_or_exited() {
    running || return 0
    timeout 5 import -window "$wid" "$shots/after.png" 2> /dev/null || return 1
    ! button_face_at "$shots/after.png" 228 361
}

wid=$(wait_for_window "$pid" "$title_pattern") || fail "no window titled '$title'"
wait_for_client_size "$wid" 600 400 || fail "the window did not come up at 600 x 400"

presses=0
while running; do
    [ "$presses" -lt 6 ] || fail "still running after $presses presses of Enter"
    await 90 action_button_focused || fail "no focused action button within 90 s after $presses presses of Enter"
    presses=$((presses + 1))
    cp "$shots/now.png" "$shots/$presses-before-enter.png"
    xdotool key Return
    await 10 action_button_gone_or_exited || fail "Enter number $presses pressed nothing"
done
rm -f "$shots/now.png" "$shots/after.png"

status=0
wait_for_exit "$pid" 5 || status=$?
[ "$status" = 0 ] || fail "CLOSE ended the process with status $status"
# START, NEXT (or RETRY, and NEXT again) and CLOSE.
[ "$presses" -ge 3 ] || fail "the update ended after $presses presses of Enter: NEXT was never shown"

cmp -s "$dump" "$expected_dump" || fail "the simulated flash differs from the image ($dump)"
echo "PASS after $presses presses of Enter"
