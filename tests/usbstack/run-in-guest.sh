#!/usr/bin/env bash
# Runs a command as root in a virtual machine that boots Debian's kernel with the test
# initramfs: the host's root read-only, the output folder writable at the same path,
# software USB controllers (dummy_hcd) on which the guest command plays Quellons
# through the kernel's gadget side. Its console goes to <output>/console.log and is
# printed at the end; the command's exit status is this script's.
#   run-in-guest.sh <initramfs> <output folder> <seconds> <command> [arguments...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
initramfs="$1"
out="$(mkdir -p "$2" && cd "$2" && pwd)"
seconds="$3"
shift 3
kernel="$("$here/guest-kernel.sh")"

# The source tree and the folders of the command's arguments (the programs): the guest shows
# them through the fresh tmpfs it mounts over /tmp, /root and the like.
kept="$(cd "$here/../.." && pwd -P)"
for argument in "$@"; do
    if [ -e "$argument" ]; then
        folder="$(cd "$(dirname "$argument")" && pwd -P)"
        case ",$kept," in *",$folder,"*) ;; *) kept="${kept:+$kept,}$folder" ;; esac
    fi
done

find "$out" -mindepth 1 -delete
# What the guest runs as its first process: the command, then its status, the kernel's log
# and the power-off.
# A command still running shortly before the time runs out leaves a list of the guest's
# processes, with where each one waits in the kernel, on the console.
{
    echo "cd $(printf '%q' "$out")"
    echo "(sleep $((seconds - 30)); echo '--- still running: the processes'; ps -eo pid,ppid,stat,wchan:32,etime,time,args) &"
    echo "status=0"
    printf '%q ' "$@"
    echo '|| status=$?'
    echo 'echo "$status" > status'
    echo 'dmesg > dmesg.log'
    echo 'sync'
    echo 'exec busybox poweroff -f'
} > "$out/guest-command.sh"


# Niced: an emulated CPU takes all the core it is given, and the tests beside it that watch
# real time (a window's redraw, a simulated unit's timing) must not be starved by it.
# Without SMAP: with it, every Wine process in the guest crashes on its way back from a system
# call (the kernel reports a supervisor read of user memory at an iretq), and no other test
# needs it.
status=0
timeout --kill-after=10 "$seconds" nice -n 10 qemu-system-x86_64 -accel tcg -cpu max,smap=off -smp 1 -m 2048 \
    -nodefaults -no-user-config -nographic -no-reboot \
    -serial "file:$out/console.log" \
    -kernel "$kernel/vmlinuz" -initrd "$initramfs" \
    -append "console=ttyS0 quiet panic=-1 rdinit=/init quellon.out=$out quellon.keep=$kept" \
    -fsdev local,id=hostroot,path=/,security_model=none,readonly=on,multidevs=remap \
    -device virtio-9p-pci,fsdev=hostroot,mount_tag=hostroot \
    -fsdev local,id=out,path="$out",security_model=none,multidevs=remap \
    -device virtio-9p-pci,fsdev=out,mount_tag=out || status=$?

cat "$out/console.log"
if [ "$status" != 0 ]; then
    echo "FAIL: the guest did not end by itself within $seconds s (status $status)" >&2
    exit 1
fi
[ -f "$out/status" ] || { echo "FAIL: the guest ended without the command's status" >&2; exit 1; }
exit "$(cat "$out/status")"
