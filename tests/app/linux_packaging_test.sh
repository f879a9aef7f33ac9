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

app_id=com.vantorel.QuellonUpdater
desktop-file-validate "$src/packaging/linux/$app_id.desktop" || fail "the .desktop entry is not valid"

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
expected="bin/quellon-update
bin/vt-quellon-updater
lib/udev/rules.d/70-vantorel-quellon.rules
share/applications/$app_id.desktop
share/man/man1/quellon-update.1
share/man/man1/vt-quellon-updater.1
share/metainfo/$app_id.metainfo.xml"
for size in 16 32 48 64 128 256; do
    expected+=$'\n'"share/icons/hicolor/${size}x$size/apps/$app_id.png"
done
# Exactly these files; the demos stay in the build tree.
installed=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
diff -u <(LC_ALL=C sort <<< "$expected") <(echo "$installed") || fail "cmake --install installs other files than expected"
echo PASS
