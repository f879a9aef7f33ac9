#!/usr/bin/env bash
# The udev rule on the real stack, with systemd-udevd running in the guest:
#  - both modes' hidraw nodes carry the uaccess tag;
#  - a user who is not root, and may not open the node, gets the permission advice and exit 3;
#  - once the nodes are the user's, as udev's uaccess makes them for the user at the seat
#    (here a rule that gives every node tagged uaccess to that user, standing in for logind),
#    the same user updates the unit: its bootloader's node, new after the restart, too.
source "$(dirname "$0")/guest.sh"
rules="$(cd "$(dirname "$0")/../../packaging/linux" && pwd)/70-vantorel-quellon.rules"
user=nobody

mkdir -p /run/udev/rules.d
cp "$rules" /run/udev/rules.d/
/lib/systemd/systemd-udevd --daemon
settled() { udevadm settle --timeout=30; }

start_units rule QUELLON_SIM_DEVICES=2 QUELLON_SIM_UNIT1_START_IN_BOOTLOADER=1
await 20 listed 2 || fail "quellon-update --list never showed both units"
settled

note "the uaccess tag on both modes' nodes"
for node in /dev/hidraw0 /dev/hidraw1; do
    udevadm info "$node" > "udev-$(basename "$node").txt"
    grep -q '^E: TAGS=.*:uaccess:' "udev-$(basename "$node").txt" || fail "$node carries no uaccess tag"
done
ls -l /dev/hidraw0 /dev/hidraw1

as_user() { setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups env HOME=/tmp "$@"; }

note "a user without access to the node"
status=0
as_user "$update" --device /dev/hidraw0 > denied.out 2> denied.err || status=$?
cat denied.out denied.err
[ "$status" = 3 ] || fail "exit status $status, not 3"
grep -q "may not open it" denied.err && grep -q "udev rule" denied.err || fail "no permission advice"
as_user "$update" --list --json > denied-list.json
grep -q '"accessible": false' denied-list.json || fail "--list does not show the unit as inaccessible"

note "the nodes made the user's, as at the seat"
echo "SUBSYSTEM==\"hidraw\", TAG==\"uaccess\", OWNER=\"$user\"" > /run/udev/rules.d/73-test-seat.rules
udevadm control --reload
udevadm trigger --subsystem-match=hidraw --action=change
settled
ls -l /dev/hidraw0 /dev/hidraw1
status=0
as_user "$update" --device /dev/hidraw0 > user-update.out 2> user-update.err || status=$?
grep -v "^Programming: " user-update.out || true
cat user-update.err
[ "$status" = 0 ] || fail "the user's update exited $status"

stop_units
flash_is_image rule.dump
echo PASS
