#!/usr/bin/env bash
# The engine's Windows writes under Wine (WindowsReportWriterCheck.exe, built with the Windows
# tree): a write waits for its reader as long as it is given, is cancelled and its end awaited
# when nobody reads it, and the device is opened afresh after it.
#
#   report-writer-under-wine.sh <windows build dir> <artefact dir>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/wine-session.sh"

windows_build_dir="$1"
wine_prefix_start "$windows_build_dir" "$2"
exe="$windows_build_dir/bin/WindowsReportWriterCheck.exe"
[ -f "$exe" ] || fail "$exe does not exist (run scripts/build-windows.sh)"

status=0
timeout 300 "$WINE64" "$exe" > "$ARTEFACT_DIR/check.out" 2> "$ARTEFACT_DIR/check.err" || status=$?
tr -d '\r' < "$ARTEFACT_DIR/check.out"
[ "$status" = 0 ] || fail "WindowsReportWriterCheck.exe ended with status $status: $(cat "$ARTEFACT_DIR/check.err")"
echo PASS
