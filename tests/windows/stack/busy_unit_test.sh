#!/usr/bin/env bash
# quellon-update.exe under Wine on the real USB stack, against a unit that reads no report for a
# while from its erase on (its four OUT requests taken, so that the host is NAKed), as
# tests/usbstack/busy_unit_test.sh runs the Linux program: the program's own Windows write
# (WindowsReportWriter) goes through Wine's HID bus to hidraw, whose write Wine's bus waits for.
#  - 8 s: the erase's resend waits for the unit, then goes out; the update ends;
#  - 30 s: each resend waits five seconds and is given up (Wine's bus ends it as a general
#    failure once hidraw gives up): the update fails saying that the system's writes to the unit
#    timed out, and once the unit reads again the next run programs it.
# Each scene ends with the flash equal to the image.
source "$(dirname "$0")/wine-guest.sh"

# run_update <name> [arguments...]: quellon-update.exe --all, timed, its exit status in $status
run_update() {
    local name="$1" started
    shift
    started=$(date +%s.%N)
    status=0
    quellon_update --all "$@" > "$out/$name.out" 2> "$out/$name.err" || status=$?
    tr -d '\r' < "$out/$name.out" | grep -v "^Programming" || true
    tr -d '\r' < "$out/$name.err"
    echo "$name: status $status after $(echo "$(date +%s.%N) - $started" | bc) s"
}

start_units deaf8 "in-bootloader=yes deaf-erase=8000"
await 20 unit_log_has "unit 0 bootloader on" || fail "the unit did not come up"
start_wine
poll_interval=2 await 600 listed 1 || fail "quellon-update.exe --list never showed the unit"

note "8 s without reading: the resend waits, then goes out"
run_update deaf8
[ "$status" = 0 ] || fail "the update exited $status"
unit_log_has "OUT requests taken" || fail "the unit did not stop reading"
stop_units
flash_is_image deaf8.dump

note "30 s without reading: the resends time out, and the owner is told so"
start_units deaf30 "in-bootloader=yes deaf-erase=30000"
poll_interval=2 await 600 listed 1 || fail "quellon-update.exe --list never showed the unit"
run_update deaf30
[ "$status" = 1 ] || fail "the update exited $status, not 1"
tr -d '\r' < deaf30.out | grep -q "the system's writes to it timed out" || fail "not told that the system's writes timed out"
tr -d '\r' < deaf30.out | grep -q "left in its bootloader" || fail "not told the unit is left in its bootloader"
await 60 unit_log_has "reads again" || fail "the unit never read again"
run_update deaf30-again
[ "$status" = 0 ] || fail "the next run exited $status"
stop_units
flash_is_image deaf30.dump
echo PASS
