#!/usr/bin/env bash
# The package installed for real with apt-get, both programs run from
# /usr/bin, then purged: nothing it installed is left behind. This changes the
# machine, so it runs only as root on CI's disposable machine (CI=true);
# anywhere else it is skipped.
#   install_test.sh <package folder>     (on a display: scripts/with-display.sh)
set -euo pipefail
source "$(dirname "$0")/../app/x11.sh"
source "$(dirname "$0")/deb.sh"

if [ "${CI:-}" != true ] || [ "$(id -u)" != 0 ]; then
    echo "SKIPPED: installing the package changes the machine; this runs only as root with CI=true"
    exit 77
fi

package=vt-quellon-updater
deb=$(package_file "$1")
version=$(dpkg-deb -f "$deb" Version)
export DEBIAN_FRONTEND=noninteractive

if dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2> /dev/null | grep -q '^[a-z][^n]'; then
    echo "$package is on this machine from before: purging it first"
    apt-get purge -y "$package"
fi

# The maintainer scripts must get through where no udev daemon runs, as here.
apt-get install -y --no-install-recommends "$deb" || fail "apt-get could not install $(basename "$deb")"
installed=$(dpkg -L "$package")

printed=$(/usr/bin/quellon-update --version)
echo "$printed"
[ "$printed" = "quellon-update $version (Vantorel Quellon firmware 0.53)" ] || fail "quellon-update --version: $printed"
status=0
/usr/bin/quellon-update --list || status=$?
[ "$status" = 3 ] || fail "quellon-update --list with no Quellon ended with status $status, not 3"
check_window /usr/bin/vt-quellon-updater

apt-get purge -y "$package" || fail "apt-get could not purge $package"
! dpkg -s "$package" > /dev/null 2>&1 || fail "dpkg still knows $package after the purge"

# Every file is gone; a folder may stay only when another package owns it or
# it holds other files (dpkg removes the empty ones it no longer needs).
while IFS= read -r path; do
    [ "$path" = "/." ] && continue
    if [ -d "$path" ] && [ ! -L "$path" ]; then
        dpkg -S "$path" > /dev/null 2>&1 || [ -n "$(ls -A "$path")" ] || fail "left the empty folder $path"
    elif [ -e "$path" ] || [ -L "$path" ]; then
        fail "left $path"
    fi
done <<< "$installed"
leftovers=$(find /var/lib/dpkg/info -name "$package.*")
[ -z "$leftovers" ] || fail "dpkg kept $leftovers"

echo PASS
