#!/usr/bin/env bash
# Unpacks Debian's kernel and its modules for the test guests into a cache folder, once,
# and prints that folder: vmlinuz, and lib/modules/<release> with its modules.dep. The
# package is only unpacked, never installed: the machine's own kernel and boot set-up are
# left alone.
#   guest-kernel.sh            the folder, fetching the kernel when it is not there yet
#   guest-kernel.sh --unpack   only fetches and unpacks it (what needs no busybox), early
# Runs that meet take turns: the second waits for the first, then finds its work done.
set -euo pipefail
unpack_only=0
case "${1:-}" in
    --unpack) unpack_only=1 ;;
    "") ;;
    *) echo "usage: guest-kernel.sh [--unpack]" >&2; exit 2 ;;
esac

cache="${QUELLON_USBSTACK_CACHE:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/quellon-usbstack}"
# The kernel that linux-image-amd64 stands for today, e.g. linux-image-6.1.0-58-amd64.
kernel_package() {
    apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}'
}
package=$(kernel_package)
if [ -z "$package" ] && [ "$(id -u)" = 0 ]; then
    # A machine whose package lists were never fetched, or were cleaned away.
    apt-get update >&2
    package=$(kernel_package)
fi
[ -n "$package" ] || { echo "guest-kernel.sh: apt knows no linux-image-amd64 (apt-get update first)" >&2; exit 1; }
release="${package#linux-image-}"
folder="$cache/$release"

unpack() {
    work=$(mktemp -d "$cache/fetch.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    (cd "$work" && apt-get download "$package" >&2)
    dpkg-deb -x "$work"/linux-image-*.deb "$work/root"
    rm -rf "$folder"
    mkdir -p "$folder/lib/modules"
    mv "$work/root/boot/vmlinuz-$release" "$folder/vmlinuz"
    mv "$work/root/lib/modules/$release" "$folder/lib/modules/$release"
    rm -rf "$work"
    touch "$folder/unpacked"
}

if [ ! -f "$folder/done" ]; then
    mkdir -p "$cache"
    exec 9> "$cache/lock"
    flock 9
    [ -f "$folder/unpacked" ] || unpack
    if [ $unpack_only = 0 ] && [ ! -f "$folder/done" ]; then
        # The package leaves modules.dep to its installation; the initramfs's builder needs it.
        busybox depmod -b "$folder" "$release"
        touch "$folder/done"
    fi
fi

echo "$folder"
