#!/usr/bin/env bash
# The window's program opens some libraries itself (JUCE dlopens the X11 ones),
# which dpkg-shlibdeps cannot see. Every library it names that it does not link
# must come from a package in Depends, and Depends holds nothing beyond those
# and what it links: so a machine without a desktop gets all the window needs.
#   runtime_libraries_test.sh <package folder>
set -euo pipefail
source "$(dirname "$0")/deb.sh"

# Named in the program but never opened by the updater: JUCE opens libXss only in
# Desktop::setScreenSaverEnabled, which the updater does not call (WakeLock asks
# the screen saver over D-Bus).
not_opened="libXss.so.1"

deb=$(package_file "$1")
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
unpack "$deb" "$root"
program="$root/usr/bin/vt-quellon-updater"

# package_of <soname>: the package of this machine that ships it
package_of() {
    dpkg -S "*/$1" 2> /dev/null | grep -v -- '-dev' | head -n 1 | cut -d: -f1 || true
}

# What either program links; shlibs:Depends comes from these.
linked=$(for file in "$root"/usr/bin/*; do objdump -p "$file"; done | awk '$1 == "NEEDED" { print $2 }' | sort -u)
named=$(strings -a "$program" | grep -E '^lib[A-Za-z0-9_+-]+\.so\.[0-9]+$' | sort -u)
opened=$(comm -23 <(echo "$named") <(echo "$linked") | grep -vxF -f <(tr ' ' '\n' <<< "$not_opened") || true)
[ -n "$opened" ] || fail "the program names no library it opens itself: is it still a JUCE window?"
echo "opened at run time: $(echo $opened)"

depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/([^)]*)//; s/|.*//; s/:any//' | tr -d ' ' | grep -v '^$' | sort -u)
needed_packages=""
for soname in $opened; do
    package=$(package_of "$soname")
    [ -n "$package" ] || fail "no package on this machine ships $soname"
    grep -qx "$package" <<< "$depends" || fail "$soname comes from $package, which Depends does not name"
    needed_packages+="$package"$'\n'
done
for soname in $linked; do
    needed_packages+="$(package_of "$soname")"$'\n'
done
stray=$(comm -23 <(echo "$depends") <(sort -u <<< "$needed_packages" | grep -v '^$'))
[ -z "$stray" ] || fail "Depends names packages the program neither links nor opens: $(echo $stray)"
echo PASS
