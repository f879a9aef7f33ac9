#!/usr/bin/env bash
# Installs what the Windows x64 cross build and its Wine tests need, from
# Debian's archive, and enables Debian's source packages so that libpng,
# libjpeg-turbo and hidapi can be built from Debian's own sources.
# Safe to run again: it only calls apt-get when something is missing.
set -euo pipefail

packages=(
    g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
    libz-mingw-w64-dev dpkg-dev
    # the release archive: deterministic zip, Authenticode signing
    zip osslsigncode
    wine64 xvfb xauth xdotool x11-utils wmctrl openbox imagemagick
    tesseract-ocr tesseract-ocr-eng
)

sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"

# Source packages come from the same archive the machine already installs from:
# its own entries for bookworm (the security suite has no source mirror here),
# copied with their type changed to deb-src.
need_update=0
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
    echo "Enabling Debian source packages"
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk 'BEGIN { RS = ""; ORS = "\n\n" } /Types:[ \t]*deb([ \t]|\n|$)/ && ! /security/ { sub(/Types:[ \t]*deb/, "Types: deb-src"); print }' "$f" \
            | $sudo_cmd tee "/etc/apt/sources.list.d/quellon-src-$(basename "$f")" > /dev/null
    done
    if grep -qs '^deb ' /etc/apt/sources.list; then
        grep '^deb ' /etc/apt/sources.list | grep -v security | sed 's/^deb /deb-src /' \
            | $sudo_cmd tee /etc/apt/sources.list.d/quellon-src.list > /dev/null
    fi
    need_update=1
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ] || [ $need_update -eq 1 ]; then
    $sudo_cmd apt-get update
fi

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    # Without an fsync for every file unpacked, as scripts/setup.sh installs.
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends \
        -o Dpkg::Options::=--force-unsafe-io "${missing[@]}"
fi
