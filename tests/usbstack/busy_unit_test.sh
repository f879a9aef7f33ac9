#!/usr/bin/env bash
# quellon-update on the real USB stack against a unit that reads no report for a while from its
# erase on, as one still erasing does: the gadget leaves its node unread, its HID function's four
# OUT requests taken first, so that the host is NAKed and hidraw's write waits for it.
#  - 8 s: the erase's resend waits in write about 3 s, then goes out whole; the update ends;
#  - 15 s: the resend's write fails after hidraw's 5 s with ETIMEDOUT, the third goes out whole
#    (or, a tenth of a second later, times out too: then as at 30 s);
#  - 30 s: every resend times out: the update fails saying that the system's writes to the unit
#    timed out, and once the unit reads again the next run programs it.
# Each scene ends with the flash equal to the image. The units are already in their bootloader.
source "$(dirname "$0")/guest.sh"

# run_traced <name> <arguments...>: quellon-update under strace, its writes timed, each thread's
# in a file of its own (so that none is split in two by another's), all in <name>.trace; the
# exit status in $status
run_traced() {
    local name="$1"
    shift
    status=0
    strace -ff -qq -e trace=write -T -o "$out/$name.thread" "$update" "$@" > "$out/$name.out" 2> "$out/$name.err" || status=$?
    cat "$out/$name.thread".* > "$out/$name.trace"
    rm "$out/$name.thread".*
    grep -v '"event": "progress"' "$out/$name.out" || true
    cat "$out/$name.err"
}

# report_writes <trace>: the whole reports written (65 bytes), each with how it ended and how long it took
report_writes() {
    grep -E 'write\([0-9]+, .*, 65\) ' "$1" | sed 's/.*, 65) = \(.*\)$/\1/'
}

# slow_writes <trace>: the whole reports whose write took over half a second, for the log
slow_writes() {
    echo "writes that waited:"
    report_writes "$1" | awk -F'<' '$2 + 0 > 0.5' || true
}

# took_between <trace> <result pattern> <least s> <most s>: a 65-byte write ended so, after that long
took_between() {
    report_writes "$1" | grep -E -- "^$2 " | sed 's/.*<\([0-9.]*\)>/\1/' |
        awk -v least="$3" -v most="$4" '$1 >= least && $1 <= most { found = 1 } END { exit !found }'
}

note "8 s without reading: the resend waits, then goes out"
start_units deaf8 "in-bootloader=yes deaf-erase=8000"
await 20 listed 1 || fail "the unit was never listed"
run_traced deaf8 --all --json
slow_writes deaf8.trace
[ "$status" = 0 ] || fail "the update exited $status"
unit_log_has "OUT requests taken" || fail "the unit did not stop reading"
took_between deaf8.trace 65 2 4.9 || fail "no write waited for the unit and then went out whole"
! report_writes deaf8.trace | grep -q ETIMEDOUT || fail "a write timed out, though the unit read again within 5 s"
stop_units
flash_is_image deaf8.dump

note "15 s without reading: the resend times out after 5 s, the next one goes out"
start_units deaf15 "in-bootloader=yes deaf-erase=15000"
await 20 listed 1 || fail "the unit was never listed"
run_traced deaf15 --all
slow_writes deaf15.trace
took_between deaf15.trace "-1 ETIMEDOUT" 4.9 6.5 || fail "no write timed out after hidraw's 5 s"
# The last try's write waits until the unit reads again, 15 s after the erase, a tenth of a
# second before hidraw would give up on it too: on a crowded machine it may lose that race,
# and the update then ends as the 30 s scene does, and is run again.
if [ "$status" = 0 ]; then
    took_between deaf15.trace 65 2 5.2 || fail "the last resend did not wait for the unit and then go out whole"
else
    [ "$status" = 1 ] || fail "the update exited $status"
    grep -q "the system's writes to it timed out" deaf15.out || fail "not told that the system's writes timed out"
    await 40 unit_log_has "reads again" || fail "the unit never read again"
    run_traced deaf15-again --all
    [ "$status" = 0 ] || fail "the next run exited $status"
fi
stop_units
flash_is_image deaf15.dump

note "30 s without reading: the writes time out, and the owner is told so"
start_units deaf30 "in-bootloader=yes deaf-erase=30000"
await 20 listed 1 || fail "the unit was never listed"
run_traced deaf30 --all
slow_writes deaf30.trace
[ "$status" = 1 ] || fail "the update exited $status, not 1"
[ "$(report_writes deaf30.trace | grep -c ETIMEDOUT)" -ge 2 ] || fail "not every resend timed out"
grep -q "the system's writes to it timed out" deaf30.out || fail "not told that the system's writes timed out"
grep -q "left in its bootloader" deaf30.out || fail "not told the unit is left in its bootloader"

note "once the unit reads again, the next run programs it"
await 40 unit_log_has "reads again" || fail "the unit never read again"
run_traced deaf30-again --all
[ "$status" = 0 ] || fail "the next run exited $status"
stop_units
flash_is_image deaf30.dump
echo PASS
