#!/usr/bin/env bash
# Reads the resources back from a built Windows executable with mingw's
# windres and checks the version information, the two icon groups and the
# application manifest.
#
#   check-resources.sh <exe> <expected FileDescription> <expected version, as 1.2.3>
set -euo pipefail

exe="$1"
description="$2"
version="$3"
quad="$version.0"
failures=0

check() {
    local what="$1"
    shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAIL: $what" >&2
        failures=$((failures + 1))
    fi
}

[ -f "$exe" ] || { echo "FAIL: $exe does not exist" >&2; exit 1; }
rc=$(x86_64-w64-mingw32-windres -J coff -O rc -i "$exe")

has_line() { grep -Fxq -- "$1" <<<"$(sed 's/^ *//' <<<"$rc")"; }
count_of() { grep -Ec -- "$1" <<<"$rc" || true; }

# Version information: one VERSIONINFO, with the fixed and the string versions.
check "one VERSIONINFO resource" [ "$(count_of ' VERSIONINFO$')" -eq 1 ]
check "fixed file version $quad" has_line "FILEVERSION ${quad//./, }"
check "fixed product version $quad" has_line "PRODUCTVERSION ${quad//./, }"
check "FileDescription \"$description\"" has_line "VALUE \"FileDescription\", \"$description\""
check "ProductName \"VT Quellon Updater\"" has_line 'VALUE "ProductName", "VT Quellon Updater"'
check "FileVersion \"$version\"" has_line "VALUE \"FileVersion\", \"$version\""
check "ProductVersion \"$version\"" has_line "VALUE \"ProductVersion\", \"$version\""

# Icon groups: windres lists each image of a group as
#   "<width><height><colours><pad>" (octal escapes), planes, bits, bytes, id,
# where a width of 0 stands for 256.
icon_group_images() {
    awk -v group="\"$1\" 14" '
        index($0, group) == 1 { inside = 1; next }
        inside && /^END/ { exit }
        inside && /Element no/ {
            split($0, fields, ",")
            size = substr(fields[1], index(fields[1], "\"") + 1, 4)
            gsub(/ /, "", fields[3])
            print size, fields[3]
        }' <<<"$rc" | sed 's/\\000/256/; s/\\020/16/; s/\\040/32/; s/\\060/48/' | sort -n | tr '\n' ';'
}
for group in IDI_ICON1 IDI_ICON2; do
    images=$(icon_group_images "$group")
    check "$group holds 16, 32, 48 and 256 px images at 32 bpp (found: $images)" \
        [ "$images" = "16 32;32 32;48 32;256 32;" ]
done

# Manifest: windres prints it as quoted lines with doubled quotes.
manifest=$(awk '/^1 24 \/\* RT_MANIFEST \*\//{inside=1; next} inside && /^END/{exit} inside' <<<"$rc" |
    sed 's/^ *"//; s/\\n"$//; s/"$//; s/""/"/g' | tr '\n' ' ')
check "exactly one manifest" [ "$(count_of 'RT_MANIFEST')" -eq 1 ]
check "manifest names the program at version $quad" \
    grep -Eq "<assemblyIdentity [^>]*name=\"Vantorel.VTQuellonUpdater\" version=\"$quad\"" <<<"$manifest"
check "manifest asks for execution level asInvoker" \
    grep -Eq '<requestedExecutionLevel [^>]*level="asInvoker"' <<<"$manifest"
check "manifest depends on Microsoft.Windows.Common-Controls 6.0.0.0" \
    grep -Eq '<assemblyIdentity [^>]*name="Microsoft.Windows.Common-Controls" [^>]*version="6.0.0.0"' <<<"$manifest"

if [ $failures -gt 0 ]; then
    echo "$failures check(s) failed for $exe" >&2
    exit 1
fi
