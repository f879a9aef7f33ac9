#!/usr/bin/env bash
# The updater from the unpacked package opens its window under Xvfb and closes
# cleanly: the package holds a whole program, not one that needs its build tree.
#   window_test.sh <package folder>     (on a display: scripts/with-display.sh)
set -euo pipefail
source "$(dirname "$0")/../app/x11.sh"
source "$(dirname "$0")/deb.sh"

deb=$(package_file "$1")
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
unpack "$deb" "$root"

check_window "$root/usr/bin/vt-quellon-updater"
echo PASS
