#!/usr/bin/env bash
# `quellon-update --watch` on the real USB stack, with a unit plugged in only after it has
# started: that unit is updated, once, and Ctrl-C ends the watch with status 0.
source "$(dirname "$0")/guest.sh"

"$update" --watch --json > watch.json 2> watch.err &
watcher=$!
await 20 grep -q '"event": "watching"' watch.json || fail "--watch did not start watching"
note "a unit plugged in while --watch watches"
start_units watch
await 30 unit_log_has "unit 0 application on dummy_udc.0" || fail "the unit was not plugged in"
await 150 grep -q '"event": "unitResult"' watch.json || fail "--watch did not update the unit"
# Back in its firmware after the update, it is not taken for a new unit: nothing is under way
# when Ctrl-C comes, so the watch ends with 0, not 130.
back_in_firmware() { [ "$(grep -c 'unit 0 application' "$out/watch-units.log")" = 2 ]; }
await 20 back_in_firmware || fail "the unit did not come back in its firmware"
await 20 listed 1 || fail "the updated unit is not listed"
kill -INT "$watcher"
status=0
wait "$watcher" || status=$?
grep -v '"event": "progress"' watch.json || true
[ "$status" = 0 ] || fail "--watch ended with status $status after Ctrl-C"
[ "$(grep -c '"event": "unitResult"' watch.json)" = 1 ] || fail "--watch did not update the unit exactly once"
grep '"event": "unitResult"' watch.json | grep -q '"result": "updated"' || fail "the unit's result is not updated"
stop_units
flash_is_image watch.dump
echo PASS
