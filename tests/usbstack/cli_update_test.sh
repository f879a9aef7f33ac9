#!/usr/bin/env bash
# quellon-update on the real USB stack, with systemd-udevd and the project's rule: a Quellon
# running its firmware at 1-1, a second one already in its bootloader at 2-1.
#  - --list shows each where the kernel put it; both modes' nodes carry the uaccess tag;
#  - a user who is not root, and may not open the node, gets the permission advice and exit 3;
#  - a unit whose node opens as one that has just left (ENODEV) is told gone, exit 3, and not
#    given the permission advice;
#  - with the nodes made the user's, as udev's uaccess makes them for the user at the seat
#    (here a rule giving every node tagged uaccess to that user, standing in for logind), two
#    copies started at once by that user on the first unit: exactly one updates it (its
#    bootloader's node, new after the restart, included), the other exits 5;
#  - the first run command is lost on the cable: the updater, seeing the bootloader stay,
#    tells it again; the flash equals the image, and the restarted unit gets its node back;
#  - for the record, one report's round trip through hidraw and the gadget.
source "$(dirname "$0")/guest.sh"
rules="$(cd "$(dirname "$0")/../../packaging/linux" && pwd)/70-vantorel-quellon.rules"
user=nobody
as_user() { setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups env HOME=/tmp "$@"; }

mkdir -p /run/udev/rules.d
cp "$rules" /run/udev/rules.d/
/lib/systemd/systemd-udevd --daemon
settle() { udevadm settle --timeout=60; }

start_units two "units=2 unit1.in-bootloader=yes unit0.fault=garble:1:5"
await 20 listed 2 || fail "quellon-update --list never showed both units"
settle

note "--list, as the kernel shows the units"
"$update" --list | tee list-before.txt
"$update" --list --json > list-before.json
listed_at list-before.json application 1-1 QSIM1000 || fail "the first unit is not listed at 1-1"
listed_at list-before.json bootloader 2-1 QSIM1001 || fail "the second unit is not listed in its bootloader at 2-1"
node=$(grep '"location": "1-1"' list-before.json | sed 's/.*"path": "\([^"]*\)".*/\1/')
grep -q "application  $node  at 1-1  serial QSIM1000" list-before.txt || fail "the human list does not name the node and port"

note "the uaccess tag on both modes' nodes"
[ "$(ls /dev/hidraw* | wc -l)" = 2 ] || fail "not one node for each of the two units"
for path in /dev/hidraw*; do
    udevadm info "$path" > "udev-$(basename "$path").txt"
    grep -q '^E: TAGS=.*:uaccess:' "udev-$(basename "$path").txt" || fail "$path carries no uaccess tag"
done
ls -l /dev/hidraw*

note "a user without access to the node"
status=0
as_user "$update" --device 1-1 > denied.out 2> denied.err || status=$?
cat denied.out denied.err
[ "$status" = 3 ] || fail "exit status $status, not 3"
grep -q "may not open it" denied.err && grep -q "udev rule" denied.err || fail "no permission advice"
as_user "$update" --list --json > denied-list.json
[ "$(grep -c '"accessible": false' denied-list.json)" = 2 ] || fail "--list does not show the units as closed to the user"

note "a unit that leaves between the listing and the open"
# Its node stays listed but opens as a node whose unit has just gone (ENODEV): a node of
# hidraw's own with a minor no device holds, laid over it. A unit that truly leaves in that
# moment is a race no test could win every time; the kernel's answer is the same.
major=$(awk '$2 == "hidraw" { print $1 }' /proc/devices)
mknod /tmp/hidraw-gone c "$major" 63
mount --bind /tmp/hidraw-gone "$node"
status=0
"$update" --device 1-1 > gone.out 2> gone.err || status=$?
umount "$node"
cat gone.out gone.err
[ "$status" = 3 ] || fail "exit status $status, not 3, for a unit that left"
grep -q "went away before it could be updated" gone.err || fail "not told that the unit went away"
! grep -q "may not open it\|udev rule" gone.err || fail "a unit that left was given the permission advice"

note "the nodes made the user's, as at the seat; two copies at once"
echo "SUBSYSTEM==\"hidraw\", TAG==\"uaccess\", OWNER=\"$user\"" > /run/udev/rules.d/73-test-seat.rules
udevadm control --reload
udevadm trigger --subsystem-match=hidraw --action=change
settle
ls -l /dev/hidraw*
started=$(date +%s.%N)
as_user "$update" --device 1-1 > first.out 2> first.err &
first=$!
as_user "$update" --device 1-1 --json > second.json 2> second.err &
second=$!
first_status=0; wait "$first" || first_status=$?
second_status=0; wait "$second" || second_status=$?
finished=$(date +%s.%N)
grep -v "^Programming: " first.out || true
cat first.err
grep -v '"event": "progress"' second.json || true
one_updated_one_refused "$first_status" "$second_status"
echo "a whole update through quellon-update took $(echo "$finished - $started" | bc) s"

note "--list after the restarts"
back_in_firmware() { [ "$(grep -c 'unit 0 application' "$out/two-units.log")" = 2 ]; }
await 20 back_in_firmware || fail "the unit did not come back in its firmware"
await 20 listed 2 || fail "the updated unit is not listed"
"$update" --list --json | tee list-after.json
listed_at list-after.json application 1-1 QSIM1000 || fail "the updated unit is not listed at 1-1"
grep -q "\"location\": \"1-1\", \"path\": \"$node\"" list-after.json || fail "the restarted unit did not get $node back"

note "one report's round trip through hidraw and the gadget"
"$round_trip_bench" "$(grep '"location": "2-1"' list-after.json | sed 's/.*"path": "\([^"]*\)".*/\1/')" 1000

stop_units
flash_is_image two.dump
echo PASS
