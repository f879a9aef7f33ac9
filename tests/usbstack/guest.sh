# Sourced by the scripts that run inside a test guest (as root, in the test's output folder,
# which the host sees): the programs under test, the simulated Quellons on the kernel's
# device side, and checks. Every guest script takes the same arguments:
#   <quellon-update> <window program> <quellon-gadget> <expected flash dump> <ReportRoundTrip>
set -euo pipefail
update="$1"
window="$2"
gadget_program="$3"
expected_dump="$4"
round_trip_bench="$5"
out="$PWD"

# A failure leaves the guest's processes and their threads, with where each waits in the
# kernel, in processes.txt.
fail() {
    echo "FAIL: $*" >&2
    ps -eLo pid,tid,stat,wchan:32,etime,time,args > "$out/processes.txt" 2>&1 || true
    exit 1
}
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND" >&2' ERR
note() { echo "== $*"; }

# await <seconds> <command...>: true as soon as the command succeeds, tried every
# $poll_interval seconds (0.1 unless set: a costly check is tried less often, as the guest's
# one emulated core is the one the programs under test run on)
await() {
    local seconds="$1"
    shift
    local deadline=$(($(date +%s) + seconds))
    until "$@"; do
        [ "$(date +%s)" -lt "$deadline" ] || return 1
        sleep "${poll_interval:-0.1}"
    done
}

# start_units <scene> [WORLD [NAME=value...]]: the simulated Quellons of one scene, WORLD in the
# words of the demos' QUELLON_SIM, plus their sockets (QUELLON_GADGET_*); their flash is dumped to
# <scene>.dump (unit N's to <scene>.dump.N) when stop_units ends them. They answer each
# command as soon as it is done (the model's default is 1 ms later): the USB stack's own
# pacing is what is under test, and a whole update takes a quarter less of the guest's time.
start_units() {
    scene="$1"
    local world="${2:-}"
    shift $(($# < 2 ? 1 : 2))
    env QUELLON_SIM="dump=$out/$scene.dump latency=0 $world" "$@" "$gadget_program" > "$out/$scene-units.log" 2>&1 &
    gadget_pid=$!
}

stop_units() {
    kill -TERM "$gadget_pid"
    wait "$gadget_pid" || fail "quellon-gadget ended with status $? (see $scene-units.log)"
}

# unit_log_has <pattern>: the units' log has a line matching it
unit_log_has() {
    grep -q -- "$1" "$out/$scene-units.log"
}

# listed <count>: quellon-update --list --json shows that many Quellons
listed() {
    [ "$("$update" --list --json 2> /dev/null | grep -c '"event": "device"')" = "$1" ]
}

# listed_at <json file> <mode> <location> <serial number>: the --list --json output has a unit
# in that mode at that port, and the node it names is, as sysfs shows it, the HID device of
# that USB device (nodes are numbered in the order the units enumerate, which is not fixed)
listed_at() {
    local line path
    line=$(grep "\"unit\": {\"location\": \"$3\", \"path\": \"[^\"]*\", \"serialNumber\": \"$4\".*\"mode\": \"$2\"" "$1") || return 1
    path=$(echo "$line" | sed 's/.*"path": "\([^"]*\)".*/\1/')
    readlink -f "/sys/class/hidraw/$(basename "$path")/device" | grep -q "/$3/$3:1.0/"
}

# flash_is_image <dump>: the unit's flash holds exactly the firmware image
flash_is_image() {
    cmp -s "$1" "$expected_dump" || fail "the flash in $1 differs from the image"
}

# one_updated_one_refused <first's status> <second's status>: two copies ran at once on one unit,
# the first reporting to first.out and first.err, the second in JSON to second.json: exactly
# one updated it (0), the other refused, as another updater had it (5), and each said so
one_updated_one_refused() {
    echo "exit statuses: $1 and $2"
    local statuses
    statuses=$(printf '%s\n' "$1" "$2" | sort | tr '\n' ' ')
    [ "$statuses" = "0 5 " ] || fail "expected one update (0) and one refusal (5), got $statuses"
    if [ "$1" = 0 ]; then
        grep -q "up to date" first.out || fail "the update did not say the unit is up to date"
        grep -q '"result": "busyWithAnotherUpdater"' second.json || fail "no busyWithAnotherUpdater result"
    else
        grep -q "Another updater" first.err || fail "the refusal does not say why"
        grep -q '"result": "updated"' second.json || fail "no updated result"
    fi
}

# start_display: an X server of the guest's own, :7, with a window manager, for the windows under test
start_display() {
    Xvfb :7 -screen 0 1024x768x24 -nolisten tcp > "$out/xvfb.log" 2>&1 &
    export DISPLAY=:7
    await 20 xdpyinfo > /dev/null 2>&1 || fail "Xvfb did not start"
    # A window mapped while openbox is still starting can be left unmanaged and never shown: on
    # the guest's emulated CPU openbox takes seconds after it has announced itself. It runs its
    # start-up command only once it is ready.
    openbox --startup "touch $out/openbox-ready" > "$out/openbox.log" 2>&1 &
    await 60 test -e "$out/openbox-ready" || fail "openbox did not start"
}
