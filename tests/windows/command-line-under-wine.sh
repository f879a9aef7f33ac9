#!/usr/bin/env bash
# quellon-update.exe and its demo under Wine, as console programs: --version,
# --help and --list where hidapi cannot start (status 6) with no display at all,
# and a whole update of the simulated Quellon, after which its flash must hold
# exactly the embedded firmware image.
#
# The update runs JUCE's message loop, which on Windows needs a message-only
# window. Windows gives every console program one; Wine creates no window of
# any kind without its X11 driver, so the update gets a private X display here.
#
#   command-line-under-wine.sh <windows build dir> <artefact dir> <ExpectedFlashDump tool>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/wine-session.sh"

windows_build_dir="$1"
wine_session_start "$windows_build_dir" "$2"
bin="$windows_build_dir/bin"

# run_exe [--with-display] <name> <arguments...> : sets STATUS and OUT (standard output, without CRs)
run_exe() {
    local environment=(env -u DISPLAY)
    if [ "$1" = --with-display ]; then
        environment=(env)
        shift
    fi
    local exe="$bin/$1" log="$ARTEFACT_DIR/$1.log"
    shift
    [ -f "$exe" ] || fail "$exe does not exist (run scripts/build-windows.sh)"
    STATUS=0
    "${environment[@]}" timeout 300 "$WINE64" "$exe" "$@" >"$log.out" 2>"$log.err" || STATUS=$?
    OUT=$(tr -d '\r' <"$log.out")
}

run_exe quellon-update.exe --version
[ "$STATUS" -eq 0 ] || fail "--version ended with status $STATUS"
grep -Eq '^quellon-update 1\.0\.0 \(Vantorel Quellon firmware 0\.53\)$' <<<"$OUT" || fail "--version printed: $OUT"

run_exe quellon-update.exe --help
[ "$STATUS" -eq 0 ] || fail "--help ended with status $STATUS"
grep -q -- '--device WHERE' <<<"$OUT" && grep -q '130  interrupted' <<<"$OUT" || fail "--help printed: $OUT"

# Wine 8's hid.dll lacks functions that hidapi's Windows back end resolves as it starts: it
# cannot start, and --list says so with hidapi's reason rather than that no Quellon is connected.
run_exe quellon-update.exe --list
[ "$STATUS" -eq 6 ] || fail "--list without HID support ended with status $STATUS, not 6"
grep -q "USB HID support could not be started" "$ARTEFACT_DIR/quellon-update.exe.log.err" \
    || fail "--list said: $(cat "$ARTEFACT_DIR/quellon-update.exe.log.err")"

expected_dump="$ARTEFACT_DIR/expected-flash-dump.txt"
"$3" >"$expected_dump" || fail "$3 could not decode the firmware image"
flash_dump="$ARTEFACT_DIR/flash-dump.txt"
export QUELLON_SIM="dump=Z:${flash_dump//\//\\} erase=300"

# A wineserver started without a display keeps its windowless desktop for as long as it
# lingers: let it go first.
timeout 30 "$WINESERVER" -k 2>/dev/null || true
started=$SECONDS
run_exe --with-display quellon-update-demo.exe
note "the demo's update took about $((SECONDS - started)) s"
[ "$STATUS" -eq 0 ] || fail "the demo's update ended with status $STATUS: $(cat "$ARTEFACT_DIR/quellon-update-demo.exe.log.err")"
grep -q '^Programming: 100 % (13386/13386 frames)$' <<<"$OUT" || fail "no full progress line in: $OUT"
grep -q '^The Quellon is up to date' <<<"$OUT" || fail "no success line in: $OUT"

[ -s "$flash_dump" ] || fail "the simulated device left no flash dump in $flash_dump"
cmp -s "$expected_dump" "$flash_dump" || fail "the simulated flash differs from the firmware image"
note "flash holds the image"
echo PASS
