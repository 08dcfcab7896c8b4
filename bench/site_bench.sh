#!/usr/bin/env bash
# Runs bench/site_bench.cpp as root in a private mount, PID and network
# namespace with Debian's apache2 and its stock configuration
# (tests/helper/polkit_namespace.sh: /usr, /etc and /var overlays, here on
# the disk of the temporary directory so that flushes are real; the
# machine's own Apache is never touched): SITES sites over HTTP and HTTPS, a
# first click, a click that changes nothing, one site added. Needs root;
# elsewhere it says so and exits 0. Builds nothing: expects the release build.
# Usage: bench/site_bench.sh [SITES]   (10,000 by default)
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. "$root/tests/helper/polkit_namespace.sh"
polkit_tools+=(ip /usr/sbin/apache2 /usr/sbin/apache2ctl)
polkit_private_network=yes
if [ "${1:-}" != --inside ]; then
    [ -x build/release/bench/site_bench ] || {
        echo "site_bench: not built; run: cmake --build --preset release"
        exit 1
    }
    (polkit_enter "$root/bench/site_bench.sh" build/release "${1:-10000}")
    rc=$?
    [ "$rc" -eq 77 ] && exit 0
    exit $rc
fi
build=$2
scratch=$3
sites=$4
polkit_scratch_on_disk=yes
polkit_setup "$build" "$scratch" || exit 1
mkdir -p -m 1777 /run/lock
ip link set lo up
trap '/usr/sbin/apache2ctl stop >/dev/null 2>&1; stop_bus' EXIT
# So many sites' processes and files: Apache's own limits as a server's.
ulimit -n "$(ulimit -Hn)"
mkdir -p "$scratch/www"
# Apache runs already, as on a developer's machine: each click reloads it.
/usr/sbin/apache2ctl start >/dev/null 2>&1
"$build/bench/site_bench" "$sites" "$scratch/www" "$scratch/ca" || {
    tail -n 5 /var/log/apache2/error.log
    exit 1
}
