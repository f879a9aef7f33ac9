#!/usr/bin/env bash
# The release script's signing step on copies of the programs in the release
# archive: with a throwaway certificate (its own CA, made here with openssl)
# both are signed with SHA-256 and osslsigncode verifies them against that CA,
# and the password shows nowhere; without a certificate nothing is touched.
#
#   signing.sh <archive.zip> <scripts/sign-windows.sh>
set -euo pipefail
archive="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
sign="$2"
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A CA, and a code-signing certificate it issued, with the key in a PKCS#12 file.
quiet() { "$@" > openssl.log 2>&1 || { cat openssl.log >&2; fail "$*"; }; }
quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Throwaway CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign
quiet openssl req -newkey rsa:2048 -nodes -keyout maker.key -out maker.csr -subj "/CN=Throwaway Maker"
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' > maker.ext
quiet openssl x509 -req -in maker.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile maker.ext -out maker.pem
password="throwaway-$RANDOM$RANDOM"
quiet openssl pkcs12 -export -inkey maker.key -in maker.pem -certfile ca.pem -out maker.p12 -passout "pass:$password"

unzip -q -j "$archive" '*.exe' -d programs
programs=(programs/VTQuellonUpdater.exe programs/quellon-update.exe)
for program in "${programs[@]}"; do
    [ -f "$program" ] || fail "$(basename "$program") is not in $(basename "$archive")"
    cp "$program" "$program.unsigned"
done

# No certificate: one line says so, and the programs are left as they were.
printed=$(env -u QUELLON_SIGN_PKCS12 -u QUELLON_SIGN_PASSWORD "$sign" "${programs[@]}")
[ "$(wc -l <<< "$printed")" = 1 ] || fail "without a certificate it printed: $printed"
for program in "${programs[@]}"; do
    cmp -s "$program" "$program.unsigned" || fail "$(basename "$program") changed without a certificate"
    ! osslsigncode verify -CAfile ca.pem -in "$program" > /dev/null 2>&1 || fail "$(basename "$program") verifies unsigned"
done

# The certificate: both programs signed, and verified against the throwaway CA.
printed=$(QUELLON_SIGN_PKCS12=maker.p12 QUELLON_SIGN_PASSWORD="$password" "$sign" "${programs[@]}" 2>&1) \
    || fail "signing failed: $printed"
echo "$printed"
! grep -qF "$password" <<< "$printed" || fail "the password was printed"
for program in "${programs[@]}"; do
    report=$(osslsigncode verify -CAfile ca.pem -in "$program" 2>&1) || { echo "$report" >&2; fail "$(basename "$program") does not verify"; }
    grep -q '^Message digest algorithm *: SHA256' <<< "$report" || fail "$(basename "$program") is not signed with SHA-256"
    grep -q 'Subject: /CN=Throwaway Maker' <<< "$report" || fail "$(basename "$program") is not signed by the maker's certificate"
    grep -q '^Timestamp is not available' <<< "$report" || fail "$(basename "$program") has a timestamp that nobody asked for"
done

# A wrong password signs nothing.
cp programs/quellon-update.exe.unsigned wrong.exe
! QUELLON_SIGN_PKCS12=maker.p12 QUELLON_SIGN_PASSWORD="not-$password" "$sign" wrong.exe > /dev/null 2>&1 \
    || fail "signing succeeded with a wrong password"
cmp -s wrong.exe programs/quellon-update.exe.unsigned || fail "a failed signing changed the program"
echo PASS
