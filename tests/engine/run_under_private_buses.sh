#!/usr/bin/env bash
# Runs a command with a private system bus and a private session bus: two
# dbus-daemons that live as long as the command, so that a test can own logind's
# and the screen saver's names without touching this machine's own buses.
#   tests/engine/run_under_private_buses.sh <command...>
set -euo pipefail

config="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/private-bus.conf"

# The outer bus becomes the system bus, the inner one the session bus.
exec dbus-run-session --config-file="$config" -- \
    bash -c 'export DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" QUELLON_PRIVATE_BUSES=1
             exec dbus-run-session --config-file="$0" -- "$@"' "$config" "$@"
