#!/usr/bin/env bash
# Builds the test guests' initramfs: busybox, the kernel modules the guest needs and
# nothing else, and guest-init.sh as its /init.
#   make-initramfs.sh <kernel folder from guest-kernel.sh> <output .cpio.gz>
set -euo pipefail
kernel="$1"
output="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
modules=$(echo "$kernel"/lib/modules/*)

# The host's root over virtio 9p; the USB host and device sides on one software
# controller (dummy_hcd); the gadget's HID function; the host's HID driver; overlayfs, which
# makes a Wine prefix made on the host writable in the guest.
wanted=(9p 9pnet_virtio virtio_pci configfs dummy_hcd libcomposite usb_f_hid usbhid hid_generic overlay)

# Each module after the ones it needs, as modules.dep lists them.
declare -A listed=()
order=()
add_module() {
    local path="$1" dependency
    [ -n "${listed[$path]:-}" ] && return 0
    for dependency in $(awk -v m="$path:" '$1 == m {$1 = ""; print}' "$modules/modules.dep"); do
        add_module "$dependency"
    done
    listed[$path]=1
    order+=("$path")
}
for name in "${wanted[@]}"; do
    path=$(awk -F: -v n="/${name//_/[-_]}.ko" '$1 ~ n "$" {print $1; exit}' "$modules/modules.dep")
    [ -n "$path" ] || { echo "make-initramfs.sh: no module $name in $modules" >&2; exit 1; }
    add_module "$path"
done

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/{bin,dev,proc,sys,host,modules}
cp /bin/busybox "$root/bin/busybox"
for applet in sh mount mkdir insmod cat sed switch_root; do
    ln -s busybox "$root/bin/$applet"
done
for path in "${order[@]}"; do
    cp "$modules/$path" "$root/modules/"
    basename "$path" >> "$root/modules/order"
done
cp "$here/guest-init.sh" "$root/init"
chmod +x "$root/init"

mkdir -p "$(dirname "$output")"
(cd "$root" && find . | LC_ALL=C sort | busybox cpio -o -H newc -R 0:0 2>/dev/null | gzip -1) > "$output.part"
mv "$output.part" "$output"
