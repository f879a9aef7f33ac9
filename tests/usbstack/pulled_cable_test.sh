#!/usr/bin/env bash
# `quellon-update --all` over three Quellons on three ports of the real USB stack, the third
# already waiting in a bootloader that reports no serial number. The first two, updated
# together by their serial numbers, lose their cables part-way through: the first is plugged
# back into its own port, the second into another one (its own port stays empty). Both come
# back in their bootloaders, where the kernel puts them, and the next run, --all, programs
# all three.
source "$(dirname "$0")/guest.sh"

start_units pulled "units=3 replug-after=1500 unit0.unplug-after=400 unit1.unplug-after=200 \
unit2.in-bootloader=yes unit2.bootloader-serial=none" \
    QUELLON_GADGET_UNIT1_REPLUG_SOCKET=dummy_udc.3
await 20 listed 3 || fail "quellon-update --list never showed three units"
"$update" --list | tee list-before.txt
"$update" --list --json > list-before.json
listed_at list-before.json application 1-1 QSIM1000 || fail "unit 0 is not listed at 1-1"
listed_at list-before.json application 2-1 QSIM1001 || fail "unit 1 is not listed at 2-1"
listed_at list-before.json bootloader 3-1 "" || fail "unit 2 is not listed in its bootloader without a serial number at 3-1"

note "the run that loses two cables"
status=0
"$update" --serial QSIM1000 --serial QSIM1001 --json > interrupted.json 2> interrupted.err || status=$?
grep -v '"event": "progress"' interrupted.json || true
[ "$status" = 1 ] || fail "the interrupted run exited $status, not 1"
unit_log_has "unit 0 unplugged" && unit_log_has "unit 1 unplugged" || fail "a cable was not pulled"
[ "$(grep -c '"event": "unitResult"' interrupted.json)" = 2 ] || fail "not one result per unit"
! grep '"event": "unitResult"' interrupted.json | grep -q '"result": "updated"' || fail "a unit whose cable was pulled counted as updated"

note "where they came back"
await 20 unit_log_has "unit 1 bootloader on dummy_udc.3" || fail "unit 1 did not come back on dummy_udc.3"
await 20 listed 3 || fail "quellon-update --list never showed three units again"
"$update" --list --json | tee list-between.json
listed_at list-between.json bootloader 1-1 QSIM1000 || fail "unit 0 is not back in its bootloader at 1-1"
listed_at list-between.json bootloader 4-1 QSIM1001 || fail "unit 1 is not in its bootloader at 4-1, the port it was plugged into"
! grep -q '"location": "2-1"' list-between.json || fail "the port unit 1 left still shows a unit"

note "the next run, --all"
status=0
"$update" --all --json > next.json 2> next.err || status=$?
grep -v '"event": "progress"' next.json || true
[ "$status" = 0 ] || fail "the next run exited $status"
[ "$(grep '"event": "unitResult"' next.json | grep -c '"result": "updated"')" = 3 ] || fail "not all three units updated"

stop_units
flash_is_image pulled.dump
flash_is_image pulled.dump.1
flash_is_image pulled.dump.2
echo PASS
