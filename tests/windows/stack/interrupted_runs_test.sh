#!/usr/bin/env bash
# quellon-update.exe under Wine on the real USB stack, twice stopped part-way through
# programming, then run to its end:
#  - Ctrl-C in the console: Wine turns the terminal's SIGINT into the console's Ctrl-C event,
#    as Windows' console does for the keys. The program says it is stopping, lets the command
#    on its way be answered, closes the device and exits 130, leaving the unit in its
#    bootloader, where it can be opened again;
#  - the cable pulled (the unit's 3,000th program command, counted since it was plugged in,
#    finds it unplugged) and put back into the same port: the program says so and exits 1, and
#    the unit comes back in its bootloader, its firmware incomplete;
#  - the next run programs it from the start, and the flash ends equal to the image.
source "$(dirname "$0")/wine-guest.sh"

start_units interrupted QUELLON_SIM_UNIT0_UNPLUG_AFTER=3000 QUELLON_SIM_REPLUG_AFTER_MS=1500
await 20 unit_log_has "unit 0 application on" || fail "the unit did not come up"
start_wine
poll_interval=2 await 600 listed 1 || fail "quellon-update.exe --list never showed the unit"

note "Ctrl-C"
# Started here, not through quellon_update in a subshell: the signal goes to Wine's own process.
"$wine" "$programs/quellon-update.exe" --json > interrupted.json 2> interrupted.err < /dev/null &
pid=$!
programming() { grep -q '"event": "progress"' interrupted.json; }
poll_interval=0.5 await 900 programming || fail "programming never began"
kill -INT "$pid"
status=0
wait "$pid" || status=$?
tr -d '\r' < interrupted.json | grep -v '"event": "progress"' || true
cat interrupted.err
[ "$status" = 130 ] || fail "exit status $status, not 130"
grep -q '"event": "stopping"' interrupted.json || fail "no stopping event"
grep -q '"result": "interrupted"' interrupted.json || fail "no interrupted result"
grep -q 'left in its bootloader' interrupted.json || fail "the result does not say where the unit was left"

note "the unit, left in its bootloader, can be opened again"
poll_interval=2 await 600 listed 1 || fail "the unit is not listed after the interruption"
quellon_update --list --json | tr -d '\r' | tee list-after.json
grep -q '"mode": "bootloader"' list-after.json || fail "the unit is not in its bootloader"
grep -q '"accessible": true' list-after.json || fail "the unit cannot be opened after the interruption"

note "the run that loses the cable"
status=0
quellon_update --json > pulled.json 2> pulled.err || status=$?
tr -d '\r' < pulled.json | grep -v '"event": "progress"' || true
[ "$status" = 1 ] || fail "the run that lost its cable exited $status, not 1"
unit_log_has "unit 0 unplugged" || fail "the cable was not pulled"
grep -q '"result": "updateFailed"' pulled.json || fail "no updateFailed result"
grep -q '"step": "programming"' pulled.json || fail "the cable went before programming began"

note "the next run"
back_in_bootloader() { [ "$(grep -c 'unit 0 bootloader on' "$out/interrupted-units.log")" = 2 ]; }
await 20 back_in_bootloader || fail "the unit did not come back in its bootloader"
poll_interval=2 await 600 listed 1 || fail "the unit is not listed again"
status=0
quellon_update --json > next.json 2> next.err || status=$?
tr -d '\r' < next.json | grep -v '"event": "progress"' || true
[ "$status" = 0 ] || fail "the next run exited $status"
grep -q '"result": "updated"' next.json || fail "no updated result"

stop_units
flash_is_image interrupted.dump
echo PASS
