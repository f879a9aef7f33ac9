#!/usr/bin/env bash
# quellon-update-demo.exe under Wine when Wine's desktop process never starts (explorer.exe
# disabled here; on an emulated CPU it can start too late). Windows then makes no window at
# all, not even the hidden one JUCE's message loop runs its timers on, and an update used
# to wait forever after "Found a Quellon". It must end at once instead: status 1 and the
# reason on standard error, and with --json the result event that closes every run. --list,
# which needs no message loop, still lists the simulated Quellon.
#
#   command-line-without-desktop-under-wine.sh <windows build dir> <artefact dir>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/wine-session.sh"

windows_build_dir="$1"
# A display, so that only the missing desktop keeps the window from being made.
wine_session_start "$windows_build_dir" "$2"
exe="$windows_build_dir/bin/quellon-update-demo.exe"
[ -f "$exe" ] || fail "$exe does not exist (run scripts/build-windows.sh)"

# A wineserver left by an earlier test would still have its desktop: start without one.
timeout 30 "$WINESERVER" -k 2>/dev/null || true
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;explorer.exe=d"

# run_demo <name> <arguments...> : sets STATUS, OUT and ERR (without CRs)
run_demo() {
    local log="$ARTEFACT_DIR/$1"
    shift
    STATUS=0
    timeout 120 "$WINE64" "$exe" "$@" >"$log.out" 2>"$log.err" || STATUS=$?
    OUT=$(tr -d '\r' <"$log.out")
    ERR=$(tr -d '\r' <"$log.err")
}

hidden_window_failure='^quellon-update: Windows could not create the hidden window .*\(CreateWindow failed, Windows error [0-9]+\).*explorer\.exe'

run_demo update
[ "$STATUS" -ne 124 ] || fail "the update was still waiting after 120 s: $OUT"
[ "$STATUS" -eq 1 ] || fail "the update ended with status $STATUS, not 1: $ERR"
grep -Eq "$hidden_window_failure" <<<"$ERR" || fail "no word of the hidden window on standard error: $ERR"
grep -q 'Found a Quellon' <<<"$OUT" && fail "the update began without a message loop: $OUT"
note "update: status 1, $(grep -Eo 'Windows error [0-9]+' <<<"$ERR")"

run_demo update-json --json
[ "$STATUS" -eq 1 ] || fail "the update with --json ended with status $STATUS, not 1: $ERR"
last_event=$(tail -n 1 <<<"$OUT")
grep -Eq '^\{"event": "result", "exitCode": 1, "result": "updateFailed", "message": "Windows could not create the hidden window ' <<<"$last_event" ||
    fail "the JSON output does not end with the result event: $OUT"
grep -Eq "$hidden_window_failure" <<<"$ERR" || fail "no word of the hidden window on standard error with --json: $ERR"

run_demo list --list
[ "$STATUS" -eq 0 ] || fail "--list ended with status $STATUS, not 0: $ERR"
grep -q 'serial QSIM1000' <<<"$OUT" || fail "--list did not list the simulated Quellon: $OUT"
echo PASS
