#!/usr/bin/env bash
# Lays out what the Windows stack tests run, once per test run, on the host:
#  - <out>/programs: the programs as the release archive ships them, unpacked, with the
#    test-only pieces beside them (a configuration manager that adds the two functions
#    hidapi needs and Wine 8 lacks, loaded before Wine's own, and a program that holds a
#    window up);
#  - <out>/prefix: a Wine prefix whose HID bus reads hidraw through udev (SDL, which would
#    take the devices first, off). The guests make it writable with an overlay of their own.
#   prepare.sh <release archive> <cfgmgr32.dll> <HoldWindow.exe> <out>
set -euo pipefail
archive="$1"
shim="$2"
hold_window="$3"
out="$(mkdir -p "$4" && cd "$4" && pwd)"
wine=${WINE64:-/usr/lib/wine/wine64}
wineserver=${WINESERVER:-/usr/lib/wine/wineserver}

rm -rf "$out/programs" "$out/prefix" "$out/archive"
unzip -q "$archive" -d "$out/archive"
# The archive holds one folder, named after the release.
mv "$out/archive"/* "$out/programs"
rmdir "$out/archive"
for program in VTQuellonUpdater.exe quellon-update.exe; do
    [ -f "$out/programs/$program" ] || { echo "FAIL: the archive holds no $program" >&2; exit 1; }
done
cp "$shim" "$out/programs/cfgmgr32.dll"
cp "$hold_window" "$out/programs/HoldWindow.exe"

export WINEPREFIX="$out/prefix" WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko: nothing here needs them and there is no network to fetch them.
export WINEDLLOVERRIDES="mscoree,mshtml="
# No display: the prefix needs none, and one left over from the caller is not ours.
env -u DISPLAY timeout 300 "$wine" wineboot --init > "$out/wineboot.log" 2>&1 ||
    { cat "$out/wineboot.log" >&2; echo "FAIL: wineboot did not finish" >&2; exit 1; }
env -u DISPLAY timeout 120 "$wine" reg add 'HKLM\System\CurrentControlSet\Services\winebus' \
    /v 'Enable SDL' /t REG_DWORD /d 0 /f >> "$out/wineboot.log" 2>&1 ||
    { cat "$out/wineboot.log" >&2; echo "FAIL: the HID bus could not be set up" >&2; exit 1; }
timeout 60 "$wineserver" -w
grep -q '"Enable SDL"=dword:00000000' "$out/prefix/system.reg" || { echo "FAIL: the registry lacks the HID bus's setting" >&2; exit 1; }
echo "prepared $out in ${SECONDS} s: $(du -sh "$out/prefix" | cut -f1) of prefix"
