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

# start_units <scene> [NAME=value...]: the simulated Quellons of one scene, configured as the
# demos are (QUELLON_SIM_*) plus their sockets (QUELLON_GADGET_*); their flash is dumped to
# <scene>.dump (unit N's to <scene>.dump.N) when stop_units ends them. They answer each
# command as soon as it is done (the model's default is 1 ms later): the USB stack's own
# pacing is what is under test, and a whole update takes a quarter less of the guest's time.
start_units() {
    scene="$1"
    shift
    env QUELLON_SIM_DUMP="$out/$scene.dump" QUELLON_SIM_LATENCY_MS=0 "$@" "$gadget_program" > "$out/$scene-units.log" 2>&1 &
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
    line=$(grep "\"mode\": \"$2\", \"path\": \"[^\"]*\", \"location\": \"$3\", \"serialNumber\": \"$4\"" "$1") || return 1
    path=$(echo "$line" | sed 's/.*"path": "\([^"]*\)".*/\1/')
    readlink -f "/sys/class/hidraw/$(basename "$path")/device" | grep -q "/$3/$3:1.0/"
}

# flash_is_image <dump>: the unit's flash holds exactly the firmware image
flash_is_image() {
    cmp -s "$1" "$expected_dump" || fail "the flash in $1 differs from the image"
}
