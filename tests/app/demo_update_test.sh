#!/usr/bin/env bash
# The demo updater under Xvfb: a whole update against the simulated Quellon,
# from START to CLOSE, driven with the mouse as a person would.
#   demo_update_test.sh <demo executable> <expected flash dump> <folder for screenshots>
set -euo pipefail
app="$1"
expected_dump="$2"
shots="$3"
mkdir -p "$shots"
source "$(dirname "$0")/x11.sh"

dump="$shots/flash.dump"
rm -f "$dump"

# A malformed world opens no window: the reason, and the status of a usage error.
status=0
reason=$(QUELLON_SIM="units=two" timeout 30 "$app" 2>&1 >/dev/null) || status=$?
[ "$status" = 2 ] || fail "a malformed QUELLON_SIM ended the demo with status $status, not 2"
case "$reason" in *'"units=two"'*) ;; *) fail "the demo did not name the malformed word: $reason" ;; esac

QUELLON_SIM="dump=$dump erase=300" "$app" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

wid=$(wait_for_window "$pid" "$title_pattern") || fail "no window titled '$title'"
sleep 0.5
screenshot "$wid" "$shots/1-welcome.png"

click_at "$wid" 300 373 # START
start=$(date +%s.%N)

# Programming runs from about four seconds after START; catch the bar part-way.
programming_seen=0
finished=0
for _ in $(seq 1 120); do
    sleep 0.5
    screenshot "$wid" "$shots/now.png"
    # A determinate bar is one grey run from its left edge (the busy stripes are many runs).
    if [ "$programming_seen" = 0 ]; then
        row=$(convert "$shots/now.png" -crop 473x1+61+292 -depth 8 txt:- | tail -n +2 | grep -o '([0-9]*,[0-9]*,[0-9]*)' | tr '\n' ' ')
        filled=$(echo "$row" | tr ' ' '\n' | grep -c '^(128,128,128)$' || true)
        leading=$(echo "$row" | tr ' ' '\n' | awk 'done || $0 != "(128,128,128)" {done = 1; next} {n++} END {print n + 0}')
        if [ "$filled" -gt 40 ] && [ "$filled" -lt 430 ] && [ "$filled" = "$leading" ]; then
            cp "$shots/now.png" "$shots/2-programming.png"
            programming_seen=1
        fi
    fi
    # The action button comes back only on a final screen.
    if button_face_at "$shots/now.png" 228 361; then
        finished=1
        break
    fi
done
rm -f "$shots/now.png"
[ "$finished" = 1 ] || fail "the update did not come to a screen with a button within a minute"
screenshot "$wid" "$shots/3-finished.png"
echo "update took $(echo "$(date +%s.%N) - $start" | bc) s from START"
[ "$programming_seen" = 1 ] || fail "never saw the progress bar part-way"

click_at "$wid" 300 373 # CLOSE
status=0
wait_for_exit "$pid" 5 || status=$?
[ "$status" = 0 ] || fail "CLOSE ended the process with status $status (124: still running)"

cmp -s "$dump" "$expected_dump" || fail "the simulated flash differs from the image ($dump)"
echo "PASS"
