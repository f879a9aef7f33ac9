#!/usr/bin/env bash
# Several Quellons on the real USB stack, each on a bus and port of its own.
#  - `--all` over three units, the second already in a bootloader that reports no serial
#    number: all three updated at once.
#  - `--watch`, with a unit plugged in only after it has started: that unit is updated, once,
#    and Ctrl-C ends the watch with status 0.
source "$(dirname "$0")/guest.sh"

note "--all over three units"
start_units three QUELLON_SIM_DEVICES=3 QUELLON_SIM_UNIT1_START_IN_BOOTLOADER=1 QUELLON_SIM_UNIT1_BOOTLOADER_SERIAL=none
await 20 listed 3 || fail "quellon-update --list never showed three units"
"$update" --list | tee list-three.txt
"$update" --list --json > list-three.json
grep -q '"mode": "application", "path": "/dev/hidraw0", "location": "1-1", "serialNumber": "QSIM1000"' list-three.json || fail "unit 0 is not at /dev/hidraw0 in 1-1"
grep -q '"mode": "bootloader", "path": "/dev/hidraw1", "location": "2-1", "serialNumber": ""' list-three.json || fail "unit 1 is not in its bootloader without a serial number at /dev/hidraw1 in 2-1"
grep -q '"mode": "application", "path": "/dev/hidraw2", "location": "3-1", "serialNumber": "QSIM1002"' list-three.json || fail "unit 2 is not at /dev/hidraw2 in 3-1"

status=0
"$update" --all --json > all.json 2> all.err || status=$?
grep -v '"event": "progress"' all.json || true
[ "$status" = 0 ] || fail "--all exited $status"
[ "$(grep '"event": "unitResult"' all.json | grep -c '"result": "updated"')" = 3 ] || fail "not all three units updated"
stop_units
for dump in three.dump three.dump.1 three.dump.2; do
    flash_is_image "$dump"
done

note "--watch, with a unit plugged in later"
start_units watch QUELLON_SIM_APPEAR_AFTER_MS=5000
"$update" --watch --json > watch.json 2> watch.err &
watcher=$!
await 20 grep -q '"event": "watching"' watch.json || fail "--watch did not start watching"
unit_log_has "unit 0 application" && fail "the unit was plugged in before --watch was watching"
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
