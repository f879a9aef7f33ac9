#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian's archive.
#   scripts/setup.sh --app       what building and running the programs needs
#   scripts/setup.sh --build     also what building the tests needs (the main tree, whole)
#   scripts/setup.sh             also what running the tests needs, and Debian's kernel
#                                for the real-USB-stack tests' virtual machines
#   scripts/setup.sh --release   also what the release builds need: the Debian package's
#                                tools and checks, the Windows cross build and Wine
#   scripts/setup.sh --build --with-guest-kernel
#                                the --build set, with Debian's kernel for the guests fetched
#                                and unpacked beside its installation (scripts/test.sh, which
#                                installs the rest later: dpkg leaves a core to it)
# Safe to run again: it only calls apt-get when a package is missing. scripts/test.sh
# installs the --build set first, then the rest while the main tree compiles.
set -euo pipefail

build_tests=1 tests=1 release=0 guest_kernel_beside=0
case "${1:-} ${2:-}" in
    "--app ") build_tests=0 tests=0 ;;
    "--build ") tests=0 ;;
    "--build --with-guest-kernel") tests=0 guest_kernel_beside=1 ;;
    "--release ") release=1 ;;
    " ") ;;
    *) echo "usage: scripts/setup.sh [--app | --build [--with-guest-kernel] | --release]" >&2; exit 2 ;;
esac
guest_kernel="$(dirname "${BASH_SOURCE[0]}")/../tests/usbstack/guest-kernel.sh"

packages=(
    # build
    cmake ninja-build g++ pkg-config ccache
    juce-modules-source libfreetype-dev libfontconfig1-dev
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev
    libhidapi-dev libdbus-1-dev fonts-lato libcli11-dev libpng-dev libjpeg-dev
    # the menu's icons are scaled at build time
    imagemagick
)
if [ $build_tests = 1 ]; then
    packages+=(libgtest-dev googletest binutils)
fi
if [ $tests = 1 ]; then
    packages+=(
        # the sanitizer and fuzz trees
        clang libclang-rt-14-dev
        xvfb xauth xdotool x11-utils wmctrl openbox bc desktop-file-utils
        dbus-daemon
        # the real-USB-stack tests: a virtual machine with Debian's kernel, busybox in its
        # initramfs, and udev (systemd-udevd, udevadm) inside it; strace, which times the
        # writes to a unit that reads nothing
        qemu-system-x86 busybox-static udev strace
    )
fi
if [ $release = 1 ]; then
    # the Debian package (scripts/build-deb.sh, which exports the git tree) and its checks;
    # git also clones the commit again for scripts/check-reproducible.sh
    packages+=(build-essential debhelper dpkg-dev lintian appstream man-db git)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    # Lists fetched minutes ago (scripts/test.sh installs in two steps) are fetched once.
    if [ -z "$(find /var/lib/apt/lists -maxdepth 1 -name '*_Packages*' -mmin -30 2>/dev/null | head -n 1)" ]; then
        $sudo_cmd apt-get update
    fi
    # Fetching the kernel needs only the package lists, and unpacking it one core, which
    # dpkg leaves idle; it runs on after this script, and guest-kernel.sh waits for it.
    if [ $guest_kernel_beside = 1 ]; then
        "$guest_kernel" --unpack > /dev/null 2>&1 &
    fi
    # Without an fsync for every file unpacked, which takes dpkg most of its time on a fresh
    # machine. Should the machine lose power mid-install, `apt-get install --reinstall` of
    # the packages it was unpacking mends them.
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends \
        -o Dpkg::Options::=--force-unsafe-io "${missing[@]}"
fi

# Debian's kernel for the real-USB-stack tests' guests, unpacked into a cache folder (not
# installed): fetched once, then only looked up.
if [ $tests = 1 ]; then
    echo "== guest kernel"
    "$guest_kernel" > /dev/null
fi

# Windows x64 cross build (mingw-w64, Debian source packages) and its Wine tests.
if [ $release = 1 ]; then
    "$(dirname "${BASH_SOURCE[0]}")/setup-windows.sh"
fi
