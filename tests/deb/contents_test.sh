#!/usr/bin/env bash
# The package holds exactly these files and folders, with these modes and
# owners: the programs, their manual pages, the menu entry with its metadata and
# icons, the udev rule and Debian's documents. No demo, nothing of a build tree.
#   contents_test.sh <package folder>
set -euo pipefail
source "$(dirname "$0")/deb.sh"

deb=$(package_file "$1")

expected=$(cat <<'LIST'
drwxr-xr-x root/root ./
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/quellon-update
-rwxr-xr-x root/root ./usr/bin/vt-quellon-updater
drwxr-xr-x root/root ./usr/lib/
drwxr-xr-x root/root ./usr/lib/udev/
drwxr-xr-x root/root ./usr/lib/udev/rules.d/
-rw-r--r-- root/root ./usr/lib/udev/rules.d/70-vantorel-quellon.rules
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/applications/
-rw-r--r-- root/root ./usr/share/applications/com.vantorel.QuellonUpdater.desktop
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/vt-quellon-updater/
-rw-r--r-- root/root ./usr/share/doc/vt-quellon-updater/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/vt-quellon-updater/copyright
drwxr-xr-x root/root ./usr/share/icons/
drwxr-xr-x root/root ./usr/share/icons/hicolor/
drwxr-xr-x root/root ./usr/share/icons/hicolor/128x128/
drwxr-xr-x root/root ./usr/share/icons/hicolor/128x128/apps/
-rw-r--r-- root/root ./usr/share/icons/hicolor/128x128/apps/com.vantorel.QuellonUpdater.png
drwxr-xr-x root/root ./usr/share/icons/hicolor/16x16/
drwxr-xr-x root/root ./usr/share/icons/hicolor/16x16/apps/
-rw-r--r-- root/root ./usr/share/icons/hicolor/16x16/apps/com.vantorel.QuellonUpdater.png
drwxr-xr-x root/root ./usr/share/icons/hicolor/256x256/
drwxr-xr-x root/root ./usr/share/icons/hicolor/256x256/apps/
-rw-r--r-- root/root ./usr/share/icons/hicolor/256x256/apps/com.vantorel.QuellonUpdater.png
drwxr-xr-x root/root ./usr/share/icons/hicolor/32x32/
drwxr-xr-x root/root ./usr/share/icons/hicolor/32x32/apps/
-rw-r--r-- root/root ./usr/share/icons/hicolor/32x32/apps/com.vantorel.QuellonUpdater.png
drwxr-xr-x root/root ./usr/share/icons/hicolor/48x48/
drwxr-xr-x root/root ./usr/share/icons/hicolor/48x48/apps/
-rw-r--r-- root/root ./usr/share/icons/hicolor/48x48/apps/com.vantorel.QuellonUpdater.png
drwxr-xr-x root/root ./usr/share/icons/hicolor/64x64/
drwxr-xr-x root/root ./usr/share/icons/hicolor/64x64/apps/
-rw-r--r-- root/root ./usr/share/icons/hicolor/64x64/apps/com.vantorel.QuellonUpdater.png
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/quellon-update.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/vt-quellon-updater.1.gz
drwxr-xr-x root/root ./usr/share/metainfo/
-rw-r--r-- root/root ./usr/share/metainfo/com.vantorel.QuellonUpdater.metainfo.xml
LIST
)

# Mode, owner and path; sizes and dates change from build to build.
actual=$(dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }' | LC_ALL=C sort)
if ! diff -u <(LC_ALL=C sort <<< "$expected") <(echo "$actual"); then
    fail "$(basename "$deb") holds other files than expected (- expected, + in the package)"
fi
echo PASS
