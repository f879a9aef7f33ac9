#!/bin/sh
# The test guest's /init (busybox): loads the USB and 9p modules, puts the host's root
# (read-only) under /host with fresh tmpfs wherever programs write, shows through them the
# host's folders the test runs from (a clone under /tmp or /root would be hidden otherwise),
# mounts the test's output folder writable at its own path, and makes the host's root the
# guest's, where the test's guest command (written by run-in-guest.sh) runs as root and
# powers the guest off.
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev

argument() {
    sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" /proc/cmdline
}
out=$(argument quellon.out)
controllers=$(argument quellon.controllers)
kept=$(argument quellon.keep | tr ',' ' ')

while read -r module; do
    case "$module" in
        # Full speed, as the Quellon; one bus and one port per instance.
        dummy_hcd.ko) insmod "/modules/$module" is_high_speed=0 num="${controllers:-4}" ;;
        *) insmod "/modules/$module" ;;
    esac
done < /modules/order

mkdir -p /ro
mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=512000,cache=loose hostroot /ro
mount -o bind /ro /host
for folder in /run /tmp /var/tmp /root /home; do
    mount -t tmpfs -o mode=0755 tmpfs "/host$folder"
done
for folder in $kept; do
    mkdir -p "/host$folder" 2> /dev/null
    mount -o bind "/ro$folder" "/host$folder"
done
chmod 1777 /host/tmp /host/var/tmp
mkdir -p /host/run/lock && chmod 1777 /host/run/lock
mount -t devtmpfs dev /host/dev
mkdir -p /host/dev/pts /host/dev/shm
mount -t devpts devpts /host/dev/pts
mount -t tmpfs -o mode=1777 tmpfs /host/dev/shm
mount -t proc proc /host/proc
mount -t sysfs sys /host/sys
mount -t configfs configfs /host/sys/kernel/config
# (Under /tmp the folder may be on the tmpfs just mounted: make the mount point there.)
mkdir -p "/host$out" 2> /dev/null
mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000 out "/host$out"

# The host's root becomes the guest's: switched to, not chrooted into, so that udevadm and
# the like see a system of their own and do not refuse to work "in a chroot".
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8
exec switch_root /host /bin/bash "$out/guest-command.sh"
