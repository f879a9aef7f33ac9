#!/usr/bin/env bash
# quellon-update.exe under Wine on the real USB stack, through Wine's HID bus:
#  - --list and --list --json with two Quellons, one running its firmware, one already in its
#    bootloader: each with its mode, the interface path Windows gives it, its serial number
#    and release, and its location as Windows gives it: none here, as Wine's HID bus puts the
#    devices on a bus of its own with no USB parent;
#  - with the folder of the updaters' locks made read-only, the lock on a Quellon cannot be
#    taken, which is not another updater at work: the program says so at once, naming the
#    folder, touches nothing and exits 6, instead of waiting out the turn of the units whose
#    port cannot be read and calling the unit busy;
#  - two copies started together on the Quellon running its firmware, chosen by its path as
#    --list shows it (its port cannot be read): one updates it, its bootloader found again
#    through Wine's hot-plug after the restart and told from the other unit's bootloader, which
#    was there before, the flash ending equal to the image; the other touches nothing and
#    exits 5.
# One scene throughout: every unit that leaves the bus costs Wine's HID bus a while on the
# guest's one emulated core.
source "$(dirname "$0")/wine-guest.sh"

note "two units listed"
start_units two QUELLON_SIM_DEVICES=2 QUELLON_SIM_UNIT1_START_IN_BOOTLOADER=1
await 20 unit_log_has "unit 1 bootloader on" || fail "the units did not come up"
start_wine
poll_interval=2 await 600 listed 2 || fail "quellon-update.exe --list never showed both units"

quellon_update --list | tr -d '\r' | tee list.txt
quellon_update --list --json | tr -d '\r' > list.json
cat list.json
application=$(grep '"mode": "application"' list.json) || fail "no unit running its firmware listed"
bootloader=$(grep '"mode": "bootloader"' list.json) || fail "no unit in its bootloader listed"
for line in "$application" "$bootloader"; do
    path=$(json_field "$line" path)
    # JSON doubles the backslashes of \\?\hid#vid_04d8&pid_f0a0&...
    grep -Eiq '^\\\\\\\\\?\\\\hid#vid_04d8&pid_f0a[01]' <<< "$path" || fail "not a Windows HID interface path: $path"
    [ "$(json_field "$line" location)" = "" ] || fail "a location where Windows gives none: $line"
    grep -q '"accessible": true' <<< "$line" || fail "not accessible: $line"
done
[ "$(json_field "$application" serialNumber)" = QSIM1000 ] || fail "the application's serial number: $application"
[ "$(json_field "$bootloader" serialNumber)" = QSIM1001 ] || fail "the bootloader's serial number: $bootloader"
grep -Eq '"release": 258[,}]' <<< "$application" || fail "the application's release is not 1.02: $application"
grep -Eq '"release": 256[,}]' <<< "$bootloader" || fail "the bootloader's release is not 1.00: $bootloader"
grep -q '"event": "result", "exitCode": 0, "result": "listed"' list.json || fail "no listed result"

grep -Eiq '^application +\\\\\?\\hid#vid_04d8&pid_f0a0\S* +serial QSIM1000 +release 1\.02 ' list.txt || fail "the human list's application line"
grep -Eiq '^bootloader +\\\\\?\\hid#vid_04d8&pid_f0a1\S* +serial QSIM1001 +release 1\.00 ' list.txt || fail "the human list's bootloader line"

# As --list shows it, without JSON's escapes.
unit=$(json_field "$application" path | sed 's/\\\\/\\/g')

note "the lock folder not writable"
locks="$WINEPREFIX/drive_c/ProgramData/Vantorel/VT Quellon Updater/locks"
mkdir -p "$locks"
mount --bind "$locks" "$locks"
mount -o remount,bind,ro "$locks"
! touch "$locks/probe" 2> /dev/null || fail "the lock folder is still writable"

status=0
quellon_update --device "$unit" --json > locked-out.json 2> locked-out.err || status=$?
tr -d '\r' < locked-out.json
cat locked-out.err
[ "$status" = 6 ] || fail "exit status $status, not 6"
grep -q '"result": "systemProblem"' locked-out.json || fail "no systemProblem result"
grep -q 'VT Quellon Updater' locked-out.json || fail "the message does not name the lock folder"
! grep -q '"step"' locked-out.json || fail "a step began without the unit's lock"
# Waiting for the turn would have taken two minutes of the program's own time.
seconds=$(sed -n 's/.*"event": "result".*"seconds": \([0-9.]*\).*/\1/p' locked-out.json)
[ "$(echo "$seconds < 60" | bc)" = 1 ] || fail "the error came after $seconds s, not at once"
! unit_log_has "unit 0 restarting" || fail "the unit was restarted without its lock"
umount "$locks"

note "two copies at once on the unit"
started=$(date +%s.%N)
quellon_update --device "$unit" > first.out 2> first.err &
first=$!
quellon_update --device "$unit" --json > second.json 2> second.err &
second=$!
first_status=0; wait "$first" || first_status=$?
second_status=0; wait "$second" || second_status=$?
finished=$(date +%s.%N)
tr -d '\r' < first.out | grep -v "^Programming: " || true
cat first.err
tr -d '\r' < second.json | grep -v '"event": "progress"' || true
cat second.err
one_updated_one_refused "$first_status" "$second_status"
echo "two copies, one whole update through quellon-update.exe: $(echo "$finished - $started" | bc) s"

back_in_firmware() { [ "$(grep -c 'unit 0 application' "$out/two-units.log")" = 2 ]; }
await 30 back_in_firmware || fail "the unit did not come back in its new firmware"
stop_units
flash_is_image two.dump
[ ! -s two.dump.1 ] && [ "$(grep -c 'unit 1 ' "$out/two-units.log")" = 1 ] || fail "the other unit's bootloader was touched"
echo PASS
