#!/usr/bin/env bash
# Signs Windows programs in place with Authenticode (SHA-256, osslsigncode) when
# the maker's code-signing certificate is given through the environment:
#
#   QUELLON_SIGN_PKCS12          the PKCS#12 file (.p12 / .pfx) with the
#                                certificate, its chain and the private key
#   QUELLON_SIGN_PASSWORD        the file's password (it is never printed, nor
#                                passed on a command line)
#   QUELLON_SIGN_TIMESTAMP_URL   optional: an RFC 3161 time-stamping server, so
#                                the signature stays valid after the certificate
#                                expires. Without it nothing leaves this machine.
#
#   sign-windows.sh <program.exe>...
#
# Without QUELLON_SIGN_PKCS12 it signs nothing, and says so in one line.
set -euo pipefail

fail() { echo "sign-windows.sh: $*" >&2; exit 1; }

[ $# -gt 0 ] || fail "no program to sign"

if [ -z "${QUELLON_SIGN_PKCS12:-}" ]; then
    echo "== not signing: QUELLON_SIGN_PKCS12 is not set"
    exit 0
fi

[ -f "$QUELLON_SIGN_PKCS12" ] || fail "QUELLON_SIGN_PKCS12: no file $QUELLON_SIGN_PKCS12"
[ -n "${QUELLON_SIGN_PASSWORD+set}" ] || fail "QUELLON_SIGN_PASSWORD is not set (set it empty for a file without one)"
command -v osslsigncode > /dev/null || fail "osslsigncode is missing -- run scripts/setup-windows.sh"

timestamp=()
if [ -n "${QUELLON_SIGN_TIMESTAMP_URL:-}" ]; then
    timestamp=(-ts "$QUELLON_SIGN_TIMESTAMP_URL")
fi

for program in "$@"; do
    signed="$program.signed"
    # The password reaches osslsigncode through a pipe, where no other process can read it.
    if ! osslsigncode sign -pkcs12 "$QUELLON_SIGN_PKCS12" -readpass <(printf '%s' "$QUELLON_SIGN_PASSWORD") \
        -h sha256 -n "VT Quellon Updater" "${timestamp[@]}" \
        -in "$program" -out "$signed" > "$signed.log" 2>&1; then
        cat "$signed.log" >&2
        rm -f "$signed" "$signed.log"
        fail "could not sign $program"
    fi
    rm -f "$signed.log"
    mv "$signed" "$program"
    echo "== signed $(basename "$program")${timestamp:+ with a timestamp from $QUELLON_SIGN_TIMESTAMP_URL}"
done
