#!/usr/bin/env bash
# One Quellon on the real USB stack: --list shows it where the kernel put it, two copies of
# quellon-update started at once on it (exactly one updates it, the other exits 5), the
# flash ends equal to the image, and the restarted unit gets its node back. Then, for the
# record, one report's round trip through hidraw and the gadget.
source "$(dirname "$0")/guest.sh"

start_units one
await 20 unit_log_has "unit 0 application on dummy_udc.0" || fail "the unit did not come up"
await 20 listed 1 || fail "quellon-update --list never showed the unit"

note "--list, as the kernel shows the unit"
"$update" --list | tee list-before.txt
"$update" --list --json > list-before.json
grep -q '"mode": "application", "path": "/dev/hidraw0", "location": "1-1"' list-before.json || fail "not application at /dev/hidraw0 in 1-1"
grep -q '/dev/hidraw0' list-before.txt && grep -q '1-1' list-before.txt || fail "the human list does not name the node and port"
# The kernel's own view: the HID device under interface 1-1:1.0 of USB device 1-1 on bus 1.
readlink -f /sys/class/hidraw/hidraw0/device | tee -a list-before.txt | grep -q '/usb1/1-1/1-1:1.0/0003:04D8:F0A0\.' \
    || fail "sysfs does not put hidraw0 under 1-1"

note "two copies at once"
started=$(date +%s.%N)
"$update" --json > first.json 2> first.err &
first=$!
"$update" --json > second.json 2> second.err &
second=$!
first_status=0; wait "$first" || first_status=$?
second_status=0; wait "$second" || second_status=$?
finished=$(date +%s.%N)
echo "exit statuses: $first_status and $second_status"
statuses=$(printf '%s\n' "$first_status" "$second_status" | sort | tr '\n' ' ')
[ "$statuses" = "0 5 " ] || fail "expected one update (0) and one refusal (5), got $statuses"
grep -h '"event": "result"' first.json second.json | grep -q '"result": "busyWithAnotherUpdater"' || fail "no busyWithAnotherUpdater result"
grep -h '"event": "result"' first.json second.json | grep -q '"result": "updated"' || fail "no updated result"
echo "a whole update through quellon-update took $(echo "$finished - $started" | bc) s"

await 20 listed 1 || fail "the unit did not come back after the update"
note "--list after the restarts"
"$update" --list --json | tee list-after.json
grep -q '"mode": "application", "path": "/dev/hidraw0", "location": "1-1"' list-after.json || fail "the restarted unit did not get /dev/hidraw0 back"

stop_units
flash_is_image one.dump

note "one report's round trip through hidraw and the gadget"
start_units roundtrip QUELLON_SIM_START_IN_BOOTLOADER=1 QUELLON_SIM_LATENCY_MS=0
await 20 listed 1 || fail "the unit in its bootloader was not listed"
"$round_trip_bench" /dev/hidraw0 1000
stop_units
echo PASS
