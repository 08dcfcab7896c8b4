#!/usr/bin/env bash
# "Lancer Apache..." for SITES sites over HTTP and HTTPS through the real
# helper: `ormeau lance` (the window's job, from a terminal) as an ordinary
# user, with the real pkexec, polkitd and system bus and Debian's apache2,
# in a private mount, PID and network namespace (tests/helper/polkit_namespace.sh,
# its overlays on the disk of the temporary directory so that flushes are
# real; the machine's own Apache is never touched), Apache already running
# as on a developer's machine. A first click, a click that changes nothing,
# a click after one site was added (`ormeau ajoute`); each timed as a whole
# process, with its peak memory, and the sites asked for their pages over
# HTTP and HTTPS (an even sample, and the added site), the authority's
# certificate as the only trust. Needs root; elsewhere it says so and exits
# 0. Builds nothing: expects the release build.
# Usage: bench/serve_bench.sh [SITES]   (100,000 by default)
set -uo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
root=$PWD
. "$root/tests/helper/polkit_namespace.sh"
polkit_tools+=(ip curl /usr/sbin/apache2 /usr/sbin/apache2ctl /usr/bin/time)
polkit_private_network=yes
if [ "${1:-}" != --inside ]; then
    [ -x build/release/src/app/ormeau ] || {
        echo "serve_bench: not built; run: cmake --build --preset release"
        exit 1
    }
    (polkit_enter "$root/bench/serve_bench.sh" build/release "${1:-100000}")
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
trap '/usr/sbin/apache2ctl stop >/dev/null 2>&1; stop_bus' EXIT
# So many sites' files: Apache's own limits as a server's (inherited by the
# helper through pkexec, as from a session whose limits were raised).
ulimit -n "$(ulimit -Hn)"
cat > /etc/polkit-1/rules.d/05-ormeau-bench.rules <<'RULE'
polkit.addRule(function(action, subject) {
    if (action.id == "org.example.ormeau.hosts.write") return polkit.Result.YES;
});
RULE
/usr/sbin/apache2ctl start >/dev/null 2>&1

home=$scratch/home
dir=$home/.config/ormeau
www=$home/www
mkdir -p "$dir" "$www"
printf '[General]\r\nFichier=hosts.txt\r\nDefaut=127.0.0.1 localhost\r\nBloc=Oui\r\n\r\n'`
      `'[Serveur]\r\nRoot=%s\r\nEmail=webmaster\r\nSite=Oui\r\nHttps=Oui\r\n' "$www" > "$dir/hosts.ini"
awk -v n="$sites" 'BEGIN { for (k = 0; k < n; k++) printf "127.0.0.1 www.site%d.test\r\n", k }' \
    > "$dir/hosts.txt"
chown -R "$user:" "$home"
out=$scratch/out
# click NAME: `ormeau lance` as the user, timed; its figures on one line.
click() {
    local name=$1 from to rc
    from=$(date +%s%N)
    (cd "$dir" && "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$home" \
        /usr/bin/time -f 'peak %M KiB' -o "$home/time" "$program" lance) > "$out" 2>&1 < /dev/null
    rc=$?
    to=$(date +%s%N)
    printf '%-22s %8.2f s  status %d  %s\n' "$name" "$(((to - from) / 1000000))e-3" "$rc" \
        "$(cat "$home/time")"
    if [ "$rc" -ne 0 ]; then
        echo "    sites said not to answer (pas de réponse): $(grep -c 'pas de réponse' "$out")"
        grep -v 'pas de réponse' "$out" | head -n 10 | sed 's/^/    /'
        tail -n 3 /var/log/apache2/error.log | sed 's/^/    /'
    fi
    return $rc
}
ca=$dir/ca/ormeau-ca.pem
# served K: www.siteK.test answers with its own page over HTTP and HTTPS.
served() {
    local name=www.site$1.test scheme
    for scheme in http https; do
        curl -s --noproxy '*' --max-time 10 --cacert "$ca" "$scheme://$name/" |
            grep -q "$name" || return 1
    done
}
# sample: an even sample of 100 sites, all served.
sample() {
    local k bad=0 step=$(((sites + 99) / 100))
    for ((k = 0; k < sites; k += step)); do served "$k" || bad=$((bad + 1)); done
    served $((sites - 1)) || bad=$((bad + 1))
    echo "    sites asked over HTTP and HTTPS: $((sites / step + 1)) sampled, $bad not served"
    [ "$bad" -eq 0 ]
}
echo "serve_bench: $sites sites, Site=Oui, Https=Oui, Bloc=Oui, through pkexec and the helper"
failed=0
# Each click's sites asked again, whatever it said.
click "first click" || failed=1
sample || failed=1
click "unchanged click" || failed=1
sample || failed=1
(cd "$dir" && "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$home" "$program" \
    ajoute 127.0.0.1 "www.site$sites.test") || failed=1
sites=$((sites + 1))
click "one site added" || failed=1
if served $((sites - 1)); then echo "    the added site served over HTTP and HTTPS"; else
    echo "    the added site NOT served over HTTP and HTTPS"; failed=1; fi
echo "    Apache's own part: $(for k in 1 2 3; do
    from=$(date +%s%N); /usr/sbin/apache2ctl configtest >/dev/null 2>&1; to=$(date +%s%N)
    echo $(((to - from) / 1000000)); done | sort -n | sed -n 2p) ms configtest (median of 3), $(
    from=$(date +%s%N); /usr/sbin/apache2ctl graceful >/dev/null 2>&1; to=$(date +%s%N)
    echo $(((to - from) / 1000000))) ms graceful"
exit $failed
