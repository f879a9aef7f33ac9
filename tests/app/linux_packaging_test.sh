#!/usr/bin/env bash
# The udev rule, the menu entry and what `cmake --install` lays down.
#   linux_packaging_test.sh <source dir> <build dir>
set -euo pipefail
src="$1"
build="$2"
fail() { echo "FAIL: $*" >&2; exit 1; }

rule="$src/packaging/linux/70-vantorel-quellon.rules"
line_pattern='^SUBSYSTEM=="hidraw", ATTRS\{idVendor\}=="04d8", ATTRS\{idProduct\}=="(f0a0|f0a1)", TAG\+="uaccess"$'

# Every rule line is well formed, and both modes of the device are covered, once each.
grep -vE '^(#|$)' "$rule" | while IFS= read -r line; do
    [[ "$line" =~ $line_pattern ]] || fail "malformed rule line: $line"
done
[ "$(grep -c 'ATTRS{idProduct}=="f0a0"' "$rule")" = 1 ] || fail "no single rule for the application mode"
[ "$(grep -c 'ATTRS{idProduct}=="f0a1"' "$rule")" = 1 ] || fail "no single rule for the bootloader"
# uaccess is applied by 73-seat-late.rules, so the rule must sort before it.
[[ "$(basename "$rule")" < "73" ]] || fail "the rule file sorts after 73-seat-late.rules"
if udevadm verify --help > /dev/null 2>&1; then
    udevadm verify "$rule" || fail "udevadm verify rejects the rule"
fi

desktop-file-validate "$src/packaging/linux/vt-quellon-updater.desktop" || fail "the .desktop entry is not valid"

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
for f in bin/VTQuellonUpdater share/applications/vt-quellon-updater.desktop \
         share/icons/hicolor/256x256/apps/vt-quellon-updater.png lib/udev/rules.d/70-vantorel-quellon.rules; do
    [ -e "$prefix/$f" ] || fail "cmake --install did not install $f"
done
echo PASS
