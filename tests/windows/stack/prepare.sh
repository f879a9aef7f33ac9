#!/usr/bin/env bash
# Lays out what the Windows stack tests run, once per test run, on the host:
#  - <out>/programs: the programs as the release archive ships them, unpacked, with the
#    test-only pieces of this folder built beside them by the mingw C compiler: cfgmgr32.dll,
#    which adds the two functions hidapi needs and Wine 8 lacks and is loaded before Wine's own
#    (WINEDLLOVERRIDES="cfgmgr32=n,b"), and HoldWindow.exe, which keeps Wine's desktop up;
#  - <out>/prefix: a Wine prefix whose HID bus reads hidraw through udev (SDL, which would
#    take the devices first, off). The guests make it writable with an overlay of their own.
# The compiler is installed with the release tools, after the main tree is configured: the
# pieces are built here, as the tests begin, not by the main build.
#   prepare.sh <release archive> <out>
set -euo pipefail
archive="$1"
out="$(mkdir -p "$2" && cd "$2" && pwd)"
sources="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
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
cc=x86_64-w64-mingw32-gcc-posix
flags=(-std=c99 -O2 -Wall -Wextra -Werror)
"$cc" "${flags[@]}" -shared -o "$out/programs/cfgmgr32.dll" "$sources/cfgmgr32.c" "$sources/cfgmgr32.def" -lsetupapi -lole32
"$cc" "${flags[@]}" -mwindows -o "$out/programs/HoldWindow.exe" "$sources/HoldWindow.c" -lshell32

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
