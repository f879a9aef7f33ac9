#!/usr/bin/env bash
# Unpacks the Windows release archive and checks what an owner gets: exactly
# the two programs (as Windows x64 executables, the window and the console
# program), LICENSE, README.txt and SHA256SUMS in one folder, and checksums
# that match.
#
#   check-archive.sh <archive.zip>
set -euo pipefail
archive="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$archive" ] || fail "$archive does not exist (run scripts/build-windows.sh)"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
(cd "$unpacked" && cmake -E tar xf "$archive") || fail "could not unpack $archive"

folder="$(basename "$archive" .zip)"
expected="$folder/
$folder/LICENSE
$folder/README.txt
$folder/SHA256SUMS
$folder/VTQuellonUpdater.exe
$folder/quellon-update.exe"
listed=$(cmake -E tar tf "$archive" | LC_ALL=C sort)
[ "$listed" = "$(LC_ALL=C sort <<<"$expected")" ] || fail "the archive holds:"$'\n'"$listed"

cd "$unpacked/$folder"
sha256sum --check --strict SHA256SUMS || fail "a checksum does not match"
[ "$(cut -d' ' -f3 SHA256SUMS | LC_ALL=C sort | tr '\n' ' ')" = "LICENSE README.txt VTQuellonUpdater.exe quellon-update.exe " ] ||
    fail "SHA256SUMS does not cover every file: $(cat SHA256SUMS)"

subsystem() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^Subsystem[[:space:]]*[0-9a-f]*[[:space:]]*//p'; }
[ "$(subsystem VTQuellonUpdater.exe)" = "(Windows GUI)" ] || fail "VTQuellonUpdater.exe is no Windows GUI program"
[ "$(subsystem quellon-update.exe)" = "(Windows CUI)" ] || fail "quellon-update.exe is no console program"
grep -q 'quellon-update.exe --help' README.txt || fail "README.txt does not say how to use the command line"
echo PASS
