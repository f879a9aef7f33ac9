#!/usr/bin/env bash
# lintian on everything scripts/build-deb.sh made (source, binary and debug
# symbols, through the .changes): an error or a warning fails, the
# informational tags are printed for a person to read.
#   lintian_test.sh <package folder>
set -euo pipefail
source "$(dirname "$0")/deb.sh"

changes=("$1"/vt-quellon-updater_*.changes)
[ -f "${changes[0]}" ] || fail "no .changes in $1"

status=0
lintian --display-info --fail-on error,warning "${changes[0]}" || status=$?
[ "$status" = 0 ] || fail "lintian found errors or warnings (status $status)"
echo PASS
