#!/usr/bin/env bash
# quellon-update.exe under Wine on the real USB stack, through Wine's HID bus, with two
# Quellons: unit 0 running its firmware, unit 1 already in its bootloader. One scene
# throughout: every unit that leaves the bus costs Wine's HID bus a while of the guest's one
# emulated core, and each Wine program costs seconds to start.
#  - --list and --list --json: each unit with its mode, the interface path Windows gives it,
#    its serial number and release, and its location as Windows gives it: none here, as Wine's
#    HID bus puts the devices on a bus of its own with no USB parent;
#  - with the folder of the updaters' locks made read-only, the lock on unit 0 cannot be
#    taken, which is not another updater at work: the program says so at once, naming the
#    folder, touches nothing and exits 6, instead of waiting out the turn of the units whose
#    port cannot be read and calling the unit busy;
#  - Ctrl-C in the console mid-programming: Wine turns the terminal's SIGINT into the
#    console's Ctrl-C event, as Windows' console does for the keys. The program says it is
#    stopping, lets the command on its way be answered, closes the device and exits 130,
#    leaving the unit in its bootloader (found there again through Wine's hot-plug after its
#    restart), where it can be opened again;
#  - its cable pulled mid-programming (its 3,000th program command, counted since it was
#    plugged in, finds it unplugged) and put back into the same port: exit 1, and the unit
#    comes back in its bootloader, its firmware incomplete;
#  - the next run, two copies at once on unit 0, chosen by its path as --list shows it: one
#    programs it from the start and starts it, the other touches nothing and exits 5; the
#    flash ends equal to the image, and unit 1's bootloader, which the program never chose,
#    is left alone.
source "$(dirname "$0")/wine-guest.sh"

start_units two "units=2 unit1.in-bootloader=yes unit0.unplug-after=3000 replug-after=1500"
await 20 unit_log_has "unit 1 bootloader on" || fail "the units did not come up"
start_wine
poll_interval=2 await 600 listed 2 || fail "quellon-update.exe --list never showed both units"

# path_of <mode> <serial number>: that unit's path, as --list shows it now
path_of() {
    quellon_update --list --json | tr -d '\r' | grep "\"mode\": \"$1\"" | grep "\"serialNumber\": \"$2\"" \
        | sed 's/.*"path": "\([^"]*\)".*/\1/' | sed 's/\\\\/\\/g'
}

note "--list"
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
unit=$(path_of application QSIM1000)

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

note "Ctrl-C"
# Started here, not through quellon_update in a subshell: the signal goes to Wine's own process.
"$wine" "$programs/quellon-update.exe" --device "$unit" --json > interrupted.json 2> interrupted.err < /dev/null &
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
quellon_update --list --json | tr -d '\r' | tee list-interrupted.json
grep '"serialNumber": "QSIM1000"' list-interrupted.json | grep '"mode": "bootloader"' | grep -q '"accessible": true' ||
    fail "unit 0 is not in its bootloader, or cannot be opened after the interruption"
unit=$(path_of bootloader QSIM1000)

note "the cable pulled"
status=0
quellon_update --device "$unit" --json > pulled.json 2> pulled.err || status=$?
tr -d '\r' < pulled.json | grep -v '"event": "progress"' || true
[ "$status" = 1 ] || fail "the run that lost its cable exited $status, not 1"
unit_log_has "unit 0 unplugged" || fail "the cable was not pulled"
grep -q '"result": "updateFailed"' pulled.json || fail "no updateFailed result"
grep -q '"step": "programming"' pulled.json || fail "the cable went before programming began"
back_in_bootloader() { [ "$(grep -c 'unit 0 bootloader on' "$out/two-units.log")" = 2 ]; }
await 20 back_in_bootloader || fail "unit 0 did not come back in its bootloader"
poll_interval=2 await 600 listed 2 || fail "unit 0 is not listed again"
unit=$(path_of bootloader QSIM1000)

note "the next run: two copies at once"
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
echo "two copies, one whole programming through quellon-update.exe: $(echo "$finished - $started" | bc) s"

back_in_firmware() { [ "$(grep -c 'unit 0 application' "$out/two-units.log")" = 2 ]; }
await 30 back_in_firmware || fail "the unit did not come back in its new firmware"
stop_units
flash_is_image two.dump
[ ! -s two.dump.1 ] && [ "$(grep -c 'unit 1 ' "$out/two-units.log")" = 1 ] || fail "unit 1's bootloader was touched"
echo PASS
