#!/usr/bin/env bash
# Runs bench/site_probe_bench.cpp as the ordinary user in the private mount,
# PID and network namespace of the helper's tests (tests/helper/
# polkit_namespace.sh), with Debian's Apache serving 1,000 sites over HTTP
# and HTTPS on the namespace's own loopback interface. Needs root to make the
# namespace; elsewhere it says so and exits 0, as a benchmark informs only.
# Builds nothing: expects the release build.
# Usage: bench/site_probe_bench.sh [benchmark options]
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. "$root/tests/helper/polkit_namespace.sh"
polkit_tools+=(ip openssl /usr/sbin/apache2 /usr/sbin/apache2ctl)
polkit_private_network=yes
if [ "${1:-}" != --inside ]; then
    [ -x build/release/bench/site_probe_bench ] || {
        echo "site_probe_bench: not built; run: cmake --build --preset release"
        exit 1
    }
    (polkit_enter "$root/bench/site_probe_bench.sh" build/release "$@")
    rc=$?
    [ "$rc" -eq 77 ] && exit 0
    exit $rc
fi
build=$2
scratch=$3
shift 3
polkit_setup "$build" "$scratch" || exit 1
ip link set lo up || exit 1
mkdir -p -m 1777 /run/lock
# The sites as the site job writes them: a folder and a page each, a port-80
# block and its HTTPS twin (one certificate for all: the probe does not judge
# it).
bench=/var/ormeau-bench
ssl=/etc/apache2/ormeau-bench-ssl
mkdir -p "$bench" "$ssl"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj /CN=bench -keyout "$ssl/site.key" -out "$ssl/site.pem" 2>/dev/null || exit 1
conf=/etc/apache2/sites-enabled/ormeau-bench.conf
printf '<Directory "%s/">\n    Require all granted\n</Directory>\n' "$bench" > "$conf"
for k in $(seq 0 999); do
    mkdir -p "$bench/site$k"
    echo "<h1>www.site$k.test</h1>" > "$bench/site$k/index.html"
    for port in 80 443; do
        echo "<VirtualHost *:$port>"
        echo "    ServerName www.site$k.test"
        echo "    DocumentRoot \"$bench/site$k/\""
        [ $port = 443 ] && printf '    SSLEngine on\n    SSLCertificateFile %s/site.pem\n    SSLCertificateKeyFile %s/site.key\n' "$ssl" "$ssl"
        echo "</VirtualHost>"
    done >> "$conf"
done
a2enmod -q ssl >/dev/null || exit 1
/usr/sbin/apache2ctl start || exit 1
trap '/usr/sbin/apache2ctl stop >/dev/null 2>&1' EXIT
install -m 755 "$build/bench/site_probe_bench" "$scratch/site_probe_bench" || exit 1
"${as_user[@]}" "$scratch/site_probe_bench" "$@"
