#!/bin/sh
# Lets the user at the computer reach a Vantorel Quellon without root, for the
# updater built from this folder (the vt-quellon-updater package does this by
# itself). Run once, as root:
#     sudo packaging/linux/install-udev-rule.sh
# It copies the rule, reloads udev's rules and applies them to a Quellon that is
# already connected, so there is no need to plug it in again.
set -eu

rule="$(dirname "$0")/70-vantorel-quellon.rules"

if [ "$(id -u)" -ne 0 ]; then
    echo "Run it as root: sudo $0" >&2
    exit 1
fi

install -m 644 "$rule" /etc/udev/rules.d/
udevadm control --reload-rules
udevadm trigger --subsystem-match=hidraw --action=add
echo "Done: the Quellon can be reached without root now."
