#!/usr/bin/env bash
# Cables pulled mid-programming on the real USB stack: two Quellons lose their cables part-way
# through one `quellon-update --all`; the first is plugged back into its own port, the second
# into another one (its own controller's port stays empty). Both come back in their bootloaders,
# where the kernel puts them, and the next run programs both from the start.
source "$(dirname "$0")/guest.sh"

start_units pulled QUELLON_SIM_DEVICES=2 QUELLON_SIM_REPLUG_AFTER_MS=1500 \
    QUELLON_SIM_UNIT0_UNPLUG_AFTER=400 QUELLON_SIM_UNIT1_UNPLUG_AFTER=200 \
    QUELLON_GADGET_UNIT1_REPLUG_SOCKET=dummy_udc.2
await 20 listed 2 || fail "quellon-update --list never showed both units"
"$update" --list | tee list-before.txt

note "the run that loses both cables"
status=0
"$update" --all --json > interrupted.json 2> interrupted.err || status=$?
grep -v '"event": "progress"' interrupted.json || true
[ "$status" = 1 ] || fail "the interrupted run exited $status, not 1"
unit_log_has "unit 0 unplugged" && unit_log_has "unit 1 unplugged" || fail "a cable was not pulled"
[ "$(grep -c '"event": "unitResult"' interrupted.json)" = 2 ] || fail "not one result per unit"
! grep '"event": "unitResult"' interrupted.json | grep -q '"result": "updated"' || fail "a unit whose cable was pulled counted as updated"

note "where they came back"
await 20 unit_log_has "unit 1 bootloader on dummy_udc.2" || fail "unit 1 did not come back on dummy_udc.2"
await 20 listed 2 || fail "quellon-update --list never showed both units again"
"$update" --list --json | tee list-between.json
grep -q '"mode": "bootloader", .*"location": "1-1"' list-between.json || fail "unit 0 is not back in its bootloader at 1-1"
grep -q '"mode": "bootloader", .*"location": "3-1"' list-between.json || fail "unit 1 is not in its bootloader at 3-1, the port it was plugged into"
! grep -q '"location": "2-1"' list-between.json || fail "the port unit 1 left still shows a unit"

note "the next run"
status=0
"$update" --all --json > next.json 2> next.err || status=$?
grep -v '"event": "progress"' next.json || true
[ "$status" = 0 ] || fail "the next run exited $status"
[ "$(grep '"event": "unitResult"' next.json | grep -c '"result": "updated"')" = 2 ] || fail "not both units updated"

stop_units
flash_is_image pulled.dump
flash_is_image pulled.dump.1
echo PASS
