#!/usr/bin/env bash
# What the package lays down, checked where dpkg-deb unpacked it: quellon-update
# runs and knows the package's version, the manual pages are well formed and
# tell every option and exit status of --help, and the menu entry, its
# AppStream metadata, the icons and the udev rule are what their readers accept.
#   unpacked_test.sh <package folder>
set -euo pipefail
source "$(dirname "$0")/deb.sh"

deb=$(package_file "$1")
version=$(dpkg-deb -f "$deb" Version)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
unpack "$deb" "$root"

app_id=com.vantorel.QuellonUpdater
cli="$root/usr/bin/quellon-update"

# The program's version is the package's.
printed=$("$cli" --version)
echo "$printed"
[ "$printed" = "quellon-update $version (Vantorel Quellon firmware 0.53)" ] \
    || fail "quellon-update --version does not print version $version"

# Manual pages: no complaint from man, and quellon-update's tells all that --help does.
for page in quellon-update vt-quellon-updater; do
    file="$root/usr/share/man/man1/$page.1.gz"
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$file" 2>&1 > /dev/null)
    [ -z "$warnings" ] || fail "man warns about $page.1: $warnings"
done
page=$(zcat "$root/usr/share/man/man1/quellon-update.1.gz" | sed 's/\\-/-/g')
help=$("$cli" --help)
# The heads of the items under OPTIONS, one per option.
items=$(awk '/^\.SH/ { options = ($2 == "OPTIONS") } options && head { print } { head = options && /^\.TP/ }' <<< "$page")
for option in $(grep -oE -- '--[a-z][a-z-]*' <<< "$help" | sort -u); do
    grep -qE -- "(^|[ \"])$option( |\"|\$)" <<< "$items" || fail "quellon-update.1 does not describe $option"
done
codes=$(sed -n '/^Exit status:/,$p' <<< "$help" | grep -oE '^  [0-9]+' | tr -d ' ')
[ -n "$codes" ] || fail "no exit status in quellon-update --help"
for code in $codes; do
    sed -n '/^\.SH EXIT STATUS/,/^\.SH/p' <<< "$page" | grep -qx "\.B $code" \
        || fail "quellon-update.1 does not tell exit status $code"
done

# The menu entry starts the installed program and shows the installed icon.
desktop="$root/usr/share/applications/$app_id.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $app_id.desktop"
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
[ -x "$root/usr/bin/$exec_line" ] || fail "the menu entry starts '$exec_line', which the package does not hold"
[ "$(sed -n 's/^Icon=//p' "$desktop")" = "$app_id" ] || fail "the menu entry's icon is not $app_id"
for size in 16 32 48 64 128 256; do
    icon="$root/usr/share/icons/hicolor/${size}x$size/apps/$app_id.png"
    identify -format '%w %h' "$icon" | grep -qx "$size $size" || fail "$icon is not ${size}x$size"
done

# AppStream: valid, launched by that entry, found by both USB ids of the Quellon, and
# its latest release is the package's version.
metainfo="$root/usr/share/metainfo/$app_id.metainfo.xml"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $app_id.metainfo.xml"
grep -q "<id>$app_id</id>" "$metainfo" || fail "the AppStream id is not $app_id"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" \
    || fail "the AppStream component does not launch $app_id.desktop"
for product in F0A0 F0A1; do
    grep -q "<modalias>usb:v04D8p${product}d\*</modalias>" "$metainfo" || fail "no modalias for 04d8:$product"
done
grep -q "<release version=\"$version\"" "$metainfo" || fail "the AppStream metadata names no release $version"

# The udev rule: it sorts before 73-seat-late.rules, which applies the uaccess tag,
# and udev (or, where udevadm cannot verify, a parse of its syntax) accepts it.
rules=("$root"/usr/lib/udev/rules.d/*.rules)
[ ${#rules[@]} = 1 ] || fail "not one udev rule file: ${rules[*]}"
rule="${rules[0]}"
[[ "$(basename "$rule")" < "73-seat-late.rules" ]] || fail "$(basename "$rule") sorts after 73-seat-late.rules"
if udevadm verify --help > /dev/null 2>&1; then
    udevadm verify "$rule" || fail "udevadm verify rejects $(basename "$rule")"
else
    echo "udevadm verify is not available: parsing the rule"
    key='[A-Z_]+(\{[A-Za-z0-9_]+\})?(==|!=|=|\+=|-=|:=)"[^"]*"'
    grep -vE '^[[:space:]]*(#|$)' "$rule" | while IFS= read -r line; do
        [[ "$line" =~ ^$key(,[[:space:]]*$key)*$ ]] || fail "not a udev rule: $line"
    done
fi
for product in f0a0 f0a1; do
    grep -E '^SUBSYSTEM=="hidraw",' "$rule" | grep 'ATTRS{idVendor}=="04d8"' | grep "ATTRS{idProduct}==\"$product\"" \
        | grep -q 'TAG+="uaccess"' || fail "no uaccess rule for the hidraw node of 04d8:$product"
done

echo PASS
