#!/usr/bin/env bash
# Times the README's test command (or CI's, with --ci) as a fresh Debian 12 machine runs it:
# a pristine root made by debootstrap, with empty caches (apt's, ccache's, the guest
# kernel's), a fresh clone of one commit, run in a chroot. Prints where the time went:
# the packages, the guest kernel, the main build, each CTest test, the whole.
#
#   scripts/measure-fresh.sh [--ci] [--keep] [COMMIT]     (as root, on a Debian 12 host)
#
# COMMIT defaults to HEAD. The bare debootstrap result is kept as a tarball in
# $QUELLON_MEASURE_CACHE (default /var/cache/quellon-measure-fresh), outside the repo, so that
# a second measurement starts from it; debootstrap is not part of the machine's time. The
# root is made under $QUELLON_MEASURE_WORK (default /var/tmp) and removed afterwards unless
# --keep is given; the whole output stays in the cache folder. Nothing of the host's own
# caches is shared with it.
set -euo pipefail
# One block, read whole before it runs: a run takes many minutes, and an edit of this
# file meanwhile must not change what the running shell reads next.
{

ci=0 keep=0 commit=HEAD
while [ $# -gt 0 ]; do
    case "$1" in
        --ci) ci=1 ;;
        --keep) keep=1 ;;
        -h | --help) sed -n '2,14p' "$0"; exit 0 ;;
        -*) echo "usage: scripts/measure-fresh.sh [--ci] [--keep] [COMMIT]" >&2; exit 2 ;;
        *) commit="$1" ;;
    esac
    shift
done
[ "$(id -u)" = 0 ] || { echo "measure-fresh.sh: debootstrap and chroot need root" >&2; exit 1; }

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sha=$(git -C "$repo" rev-parse --verify "$commit^{commit}")
cache="${QUELLON_MEASURE_CACHE:-/var/cache/quellon-measure-fresh}"
tarball="$cache/bookworm-minbase.tar"

# The Debian mirror the host's apt uses, so that the fresh root fetches from the same place.
host_mirror() {
    local uri
    uri=$(grep -hsE '^deb +(\[[^]]*\] +)?(https?://[^ ]+/debian) +bookworm[ /]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list |
        awk '{for (i = 2; i <= NF; i++) if ($i ~ /^https?:/) {print $i; exit}}')
    [ -n "$uri" ] || uri=$(awk '/^URIs:/ && $2 ~ /\/debian\/?$/ {print $2; exit}' /etc/apt/sources.list.d/*.sources 2>/dev/null)
    echo "${uri:-http://deb.debian.org/debian}"
}
mirror=$(host_mirror)

make_tarball() {
    command -v debootstrap > /dev/null || apt-get install -y --no-install-recommends debootstrap
    local bare
    bare=$(mktemp -d "${QUELLON_MEASURE_WORK:-/var/tmp}/quellon-debootstrap.XXXXXX")
    echo "== debootstrap bookworm from $mirror (once; kept in $tarball)"
    debootstrap --variant=minbase bookworm "$bare" "$mirror" > "$bare.log" 2>&1 ||
        { tail -n 30 "$bare.log" >&2; exit 1; }
    # Empty caches: no package lists, no downloaded packages.
    rm -rf "$bare"/var/cache/apt/archives/*.deb "$bare"/var/lib/apt/lists/* "$bare"/var/cache/apt/*.bin
    mkdir -p "$cache"
    chmod 755 "$bare"
    tar -C "$bare" -cf "$tarball.part" . && mv "$tarball.part" "$tarball"
    rm -rf --one-file-system "$bare" "$bare.log"
}
[ -f "$tarball" ] || make_tarball

work=$(mktemp -d "${QUELLON_MEASURE_WORK:-/var/tmp}/quellon-fresh.XXXXXX")
root="$work/root"
mounted=()
samples="$work/loadavg"

cleanup() {
    # Processes left in the root (a display, a bus) are ours: end them by id before unmounting.
    local pid
    for pid in $(ls /proc | grep -E '^[0-9]+$'); do
        [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ] && kill "$pid" 2>/dev/null || true
    done
    [ -n "${sampler:-}" ] && kill "$sampler" 2>/dev/null || true
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[$i]}" 2>/dev/null || umount -l "${mounted[$i]}" || true
    done
    if [ $keep = 1 ]; then
        echo "root kept in $root"
    elif ! grep -q " $root/" /proc/mounts; then
        rm -rf --one-file-system "$work"
    else
        echo "measure-fresh.sh: something is still mounted under $root; left in place" >&2
    fi
}
trap cleanup EXIT

mkdir -p "$root"
tar -C "$root" -xf "$tarball"
# As on any installed machine, everyone may walk from /: the real-USB-stack guests share
# this root and run programs there as a user without privileges.
chmod 755 "$root"
# The suites a Debian 12 machine is installed with, from the host's mirror.
rm -f "$root/etc/apt/sources.list"
cat > "$root/etc/apt/sources.list.d/debian.sources" << EOF
Types: deb
URIs: $mirror
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: ${mirror%/debian}/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
cp /etc/resolv.conf "$root/etc/resolv.conf"
git clone --quiet --no-checkout "$repo" "$root/root/quellon"
git -C "$root/root/quellon" checkout --quiet "$sha"

mount_in_root() { # <type or --bind> <source> <target below the root> [options]
    mkdir -p "$root/$3"
    if [ "$1" = --bind ]; then mount --bind "$2" "$root/$3"; else mount -t "$1" -o "${4:-defaults}" "$2" "$root/$3"; fi
    mounted+=("$root/$3")
}
mount_in_root proc proc proc
mount_in_root sysfs sysfs sys
mount_in_root --bind /dev dev
mount_in_root --bind /dev/pts dev/pts
mount_in_root tmpfs tmpfs dev/shm
mount_in_root tmpfs tmpfs run mode=755

if [ $ci = 1 ]; then
    what="bash .ci/run" label=".ci/run"
else
    what="scripts/test.sh" label="scripts/test.sh (the README's test command)"
fi

# The machine's load, every 10 s: others build here too.
(while :; do cut -d' ' -f1 /proc/loadavg; sleep 10; done > "$samples") &
sampler=$!

# Kept with the tarball, after the root is gone.
log="$cache/output-${sha:0:12}$([ $ci = 1 ] && echo -ci || true).log"
echo "== running $label at ${sha:0:12} in a fresh Debian 12 root ($root); output in $log"
start=$EPOCHREALTIME
set +e
chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    $([ $ci = 1 ] && echo CI=true) \
    /bin/bash -c "cd /root/quellon && $what" < /dev/null 2>&1 |
    while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done > "$log"
status=${PIPESTATUS[0]}
set -e
end=$EPOCHREALTIME
kill "$sampler" 2> /dev/null || true
sampler=""

# The breakdown, from the time each line of output appeared.
awk -v start="$start" -v end="$end" -v status="$status" '
    function mmss(s) { return sprintf("%d min %04.1f s", int(s / 60), s - 60 * int(s / 60)) }
    function mark(name, t) { if (!(name in at)) { at[name] = t; order[++marks] = name } }
    { t = $1 - start; sub(/^[^ ]+ /, "") }
    /^Installing: /                         { mark("packages", t) }
    /^== guest kernel/                      { mark("guest kernel", t) }
    /^== main build/                        { mark("main build", t) }
    /^== the tests. tools/                  { mark("waiting for test tools", t) }
    /^   installed: took [0-9]+ s/          { tools = $0 }
    /^== tests, and the other trees/        { mark("CTest run", t) }
    /^== reproducibility|check-reproducible/ { mark("reproducibility check", t) }
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /     {
        # "12/263 Test #218: <name> [# GetParam() = ...] ....   Passed   22.61 sec"
        result = $(NF - 2); sub(/^[.*]+/, "", result)
        tests[++n] = sprintf("%8.1f s  ends at %7.1f s  %-8s %s", $(NF - 1), t - at["CTest run"], result, $4)
    }
    /tests passed, .* tests failed out of/ { summary = $0 }
    /^Total Test time/                     { mark("end of CTest", t) }
    END {
        printf "\n== where the time went (exit status %s)\n", status
        for (i = 1; i <= marks; i++) {
            next_t = (i < marks) ? at[order[i + 1]] : end - start
            printf "  %-24s %8.1f s  (from %6.1f s)\n", order[i], next_t - at[order[i]], at[order[i]]
        }
        printf "  %-24s %8.1f s  = %s\n", "total", end - start, mmss(end - start)
        if (tools != "") printf "  test tools, beside the main build: %s\n", substr(tools, 15)
        if (summary != "") printf "  %s\n", summary
        printf "\n== each CTest test, longest first (seconds; end from the start of the CTest run)\n"
        for (i = 1; i <= n; i++) print tests[i] | "sort -rn"
    }' "$log"
awk '{ s += $1; if ($1 > max) max = $1; if (min == "" || $1 < min) min = $1; n++ }
     END { if (n) printf "\n== load average (1 min) during the run: mean %.2f, min %.2f, max %.2f over %d samples\n", s / n, min, max, n }' "$samples"
exit "$status"
}
