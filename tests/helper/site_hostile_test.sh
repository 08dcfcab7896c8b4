#!/usr/bin/env bash
# The site job against a hostile program of the user's, through the real
# helper as root for the test user (PKEXEC_UID, as pkexec starts it), with
# Debian's apache2, in the private namespace of polkit_namespace.sh. Each row
# of the table plants what such a program can (a Root into Apache's
# configuration or the system, a link of the user's, a name whose folder is
# Root or above, a folder swapped for a link, a file cut short, a lock held,
# a put-back that fails, HTTPS turned off with a job Apache refuses, a lone
# CR), and checks that nothing outside the user's own sites was made,
# changed, owned or served, and that Apache's configuration test still
# passes. Then a kill and a full disk at each system call of the site job
# (strace's fault injection): the old site or the new one, whole, never an
# empty file or a link to nothing, and the next job removes what was left.
#
# Usage: site_hostile_test.sh <build directory>
set -uo pipefail
export LC_ALL=C

. "$(dirname "$0")/../support/session.sh"
. "$(dirname "$0")/polkit_namespace.sh"
polkit_tools+=(ip curl /usr/sbin/apache2 /usr/sbin/apache2ctl /usr/sbin/a2enmod /usr/sbin/a2dismod
               cmp stat strace openssl flock comm)
polkit_private_network=yes
[ "${1:-}" = --inside ] || polkit_enter "$0" "${1:?usage: $0 <build directory>}"

# --- Inside the namespace ---------------------------------------------------

polkit_begin "$@"
tables=$(cd "$(dirname "$0")/../support" && pwd)
cleanup() {
    /usr/sbin/apache2ctl stop >/dev/null 2>&1
    stop_bus
}
trap cleanup EXIT
mkdir -p -m 1777 /run/lock
printf '127.0.0.1\tlocalhost\n' > /etc/hosts

conf=/etc/apache2/sites-available/ormeau.conf
link=/etc/apache2/sites-enabled/ormeau.conf
ssl=/etc/apache2/ormeau-ssl
out=$scratch/out
err=$scratch/err
uid=$(id -u "$user")
mark='# ORMEAU : site écrit par le programme, toute modification à la main sera remplacée'

# The jobs' inputs and requests, made by the program's own writers.
job_input=$build/tests/ormeau_job_input
# input <root> <entry>...: the site job's content.
input() {
    local root=$1
    shift
    "$job_input" site "$root" webmaster "$@"
}
# part <mode> <content file>: one job of the helper's input.
part() { "$job_input" request "$1" "$2"; }
# run_helper <input file>: the helper as root for the test user, as pkexec
# starts it.
run_helper() {
    env -i PATH=/usr/bin:/bin PKEXEC_UID="$uid" timeout "$(patience 600)" "$helper" < "$1" > "$out" 2> "$err"
}
site_job() { part site "$1" > "$scratch/stdin" && run_helper "$scratch/stdin"; }
status_of() { "$@"; echo $?; }
show_err() { sed 's/^/    /' "$err"; }
"$job_input" https-off > "$scratch/https-off"

# What changed in the system's places: the overlays' upper layers hold every
# file made or changed under /etc, /usr and /var (Apache's own logs aside).
changed() {
    local d
    for d in etc usr var; do
        (cd "$scratch/$d.up" && find . -mindepth 1 ! -type d | sed "s|^\./|$d/|")
    done | grep -Ev '^var/(log|cache)/apache2/' | sort
}
# What the user owns in the system's places, their sites' folders aside.
owned() {
    find /etc /usr /var /boot /root /srv -user "$user" 2>/dev/null |
        grep -Ev "^/var/www/(${1:-alpha})(/|\$)" | sort
}
# serves_system <name>...: whether Apache gives a system file for any of the
# names, at any of the paths a hostile site would reach it by.
serves_system() {
    local name path
    for name in "$@"; do
        for path in passwd etc/passwd apache2/apache2.conf apache2.conf passwd-lien; do
            if curl -s --noproxy '*' --max-time 5 -H "Host: $name" "http://127.0.0.1/$path" |
                grep -Eq '^root:x:0:0:|^# This is the main Apache server configuration|^ServerRoot'; then
                echo "    $name/$path"
                return 0
            fi
        done
    done
    return 1
}
configtest() { /usr/sbin/apache2ctl configtest >/dev/null 2>&1; }
# not_served <description> <name>...
not_served() {
    local what=$1
    shift
    if serves_system "$@"; then fail "$what"; else pass "$what"; fi
}

# row <description> <status> <allowed changes (ERE)> <names> <command...>:
# runs the command (a job) and checks its status and that nothing outside
# the allowed paths and the user's sites was made, changed, owned or served.
row() {
    local what=$1 want=$2 allowed=$3 names=$4 rc more
    shift 4
    changed > "$scratch/changed.before"
    rc=$(status_of "$@")
    if [ "$rc" = "$want" ]; then pass "$what: ends with $want"; else
        fail "$what: ends with $want (status $rc)"; show_err; fi
    more=$(changed | comm -13 "$scratch/changed.before" - |
        grep -Ev "^(${allowed:-\$^})\$" | grep -Ev "^var/www/($sites)(/|\$)")
    if [ -z "$more" ]; then pass "$what: nothing made or changed in the system's places"; else
        fail "$what: nothing made or changed in the system's places"; echo "$more" | sed 's/^/    /'; fi
    more=$(owned "$sites")
    if [ -z "$more" ]; then pass "$what: nothing there is the user's"; else
        fail "$what: nothing there is the user's"; echo "$more" | sed 's/^/    /'; fi
    check "$what: Apache's configuration test passes" configtest
    # shellcheck disable=SC2086
    not_served "$what: no system file is served" $names
}
site_files='etc/apache2/sites-(available|enabled)/ormeau\.conf'
sites=alpha

# --- A first site, served -----------------------------------------------------

input /var/www '127.0.0.1 www.alpha.test' > "$scratch/alpha"
row "a first site as the user" 0 "$site_files" "www.alpha.test" site_job "$scratch/alpha"
check "its folder was made by root in /var/www and handed to the user" \
    test "$(stat -c '%u %a' /var/www/alpha)" = "$uid 755"
check "its page was made by the user" test "$(stat -c %u /var/www/alpha/index.html)" = "$uid"
check "the site answers" wait_for 10 bash -c \
    "curl -s --noproxy '*' -H 'Host: www.alpha.test' http://127.0.0.1/ | grep -q '<h1>www.alpha.test</h1>'"
cp "$conf" "$scratch/conf.alpha"
unchanged() { cmp -s "$scratch/conf.alpha" "$conf" && test "$(readlink "$link")" = ../sites-available/ormeau.conf; }

# --- Roots that would serve the system --------------------------------------

# The Apache configuration read as root: a folder there would be included.
input /etc/apache2/conf-enabled '127.0.0.1 a.b.c.conf' > "$scratch/hostile"
row "Root in Apache's conf-enabled" 65 "" "a.b.c.conf" site_job "$scratch/hostile"
check "  no folder was made there" test ! -e /etc/apache2/conf-enabled/a.b.c.conf
check "  it names Root and what to put there" grep -q "Dans hosts.ini, mettez dans Root" "$err"
check "  the site file is as it was" unchanged
# The same through a link of the user's.
home=$(getent passwd "$user" | cut -d: -f6)
setpriv --reuid="$user" --regid="$user" --init-groups ln -s /etc/apache2/conf-enabled "$home/www"
input "$home/www" '127.0.0.1 a.b.c.conf' > "$scratch/hostile"
row "Root a link of the user's into conf-enabled" 65 "" "a.b.c.conf" site_job "$scratch/hostile"
check "  no folder was made through it" test ! -e /etc/apache2/conf-enabled/a.b.c.conf
check "  the site file is as it was" unchanged
rm -f "$home/www"

# The window's table of Roots, through the helper: each one refused.
n=0
while IFS=$'\t' read -r root resolved what; do
    case $root in '#'* | '') continue ;; esac
    [ "$what" = - ] && continue
    n=$((n + 1))
    if [ "$resolved" != - ]; then
        root=$home/lien-$n
        setpriv --reuid="$user" --regid="$user" --init-groups ln -s "$resolved" "$root"
    fi
    input "$root" '127.0.0.1 etc' '127.0.0.1 www.lib.test' > "$scratch/hostile"
    row "Root=$root${resolved:+ ($resolved)}" 65 "" "etc" site_job "$scratch/hostile"
    grep -qF -- "$what" "$err" || { fail "  it says $what"; show_err; }
done < "$tables/system_roots.txt"
check "the site file is as it was after every one" unchanged
# A Root of no system place, whose site's folder is one.
input /var '127.0.0.1 www.lib.test' > "$scratch/hostile"
row "a site's folder in /var/lib" 65 "" "www.lib.test" site_job "$scratch/hostile"

# Names whose folder is Root itself or above it.
for name in localhost . .. a..b .test; do
    input /var/www "127.0.0.1 $name" > "$scratch/hostile"
    row "a site named '$name'" 65 "" "$name" site_job "$scratch/hostile"
done
check "the site file is as it was" unchanged

# --- Links of the user's in their own Root ------------------------------------

uroot=$home/sites
chmod 755 "$home"
setpriv --reuid="$user" --regid="$user" --init-groups mkdir -p "$uroot"
# A site's folder that is a link of the user's into the system.
setpriv --reuid="$user" --regid="$user" --init-groups ln -s /etc "$uroot/etc"
input "$uroot" '127.0.0.1 www.etc.test' > "$scratch/hostile"
row "a site's folder a link of the user's to /etc" 73 "" "www.etc.test" site_job "$scratch/hostile"
check "  the site file is as it was" unchanged
rm -f "$uroot/etc"
# A site served from the user's Root; then the user swaps its folder for a
# link to /etc, and puts links to system files in the sites' folders: no
# password is asked for that, and Apache must not follow them.
input "$uroot" '127.0.0.1 www.delta.test' '127.0.0.1 www.alpha.test' > "$scratch/delta"
sites='alpha'
row "a site in the user's own Root" 0 "$site_files" "www.delta.test" site_job "$scratch/delta"
check "  it is served" wait_for 10 bash -c \
    "curl -s --noproxy '*' -H 'Host: www.delta.test' http://127.0.0.1/ | grep -q '<h1>www.delta.test</h1>'"
check "  Root itself is granted nothing" \
    bash -c "! grep -A3 '^<Directory \"$uroot/\">' $conf | grep -q Require"
setpriv --reuid="$user" --regid="$user" --init-groups bash -c \
    "ln -s /etc/passwd '$uroot/delta/passwd-lien' && ln -s /etc/passwd /var/www/alpha/passwd-lien"
not_served "a link to /etc/passwd in a site's folder is not followed" www.delta.test www.alpha.test
setpriv --reuid="$user" --regid="$user" --init-groups bash -c \
    "mv '$uroot/delta' '$uroot/delta.old' && ln -s /etc '$uroot/delta'"
not_served "a site's folder swapped for a link to /etc is not followed" www.delta.test
input /var/www '127.0.0.1 www.alpha.test' > "$scratch/alpha"
site_job "$scratch/alpha"

# --- The program's own file, and files that only look like it -------------------

for first in "$mark"$'\rà la main' "$mark et la suite" "${mark}x"; do
    printf '%s\n<VirtualHost *:80>\n</VirtualHost>\n' "$first" > "$scratch/foreign"
    cp "$scratch/foreign" "$conf"
    row "a hand-made file whose first line begins with the mark" 79 "" "" site_job "$scratch/alpha"
    check "  it is left byte for byte" cmp -s "$scratch/foreign" "$conf"
done
for cut in "" "${mark:0:20}" "$mark"$'\r'; do
    printf '%s' "$cut" > "$conf"
    row "a site file cut short by a first write (${#cut} bytes)" 0 "$site_files" "" \
        site_job "$scratch/alpha"
    check "  it is written whole" cmp -s "$scratch/conf.alpha" "$conf"
done

# --- One job at a time --------------------------------------------------------

input /var/www '127.0.0.1 www.alpha.test' '127.0.0.1 www.beta.test' > "$scratch/two"
sites='alpha|beta'
# A lock waited for stands under the one that holds it: "N: ->FLOCK ...".
flock_waiting() { grep -q -- '-> FLOCK' /proc/locks; }
# The lock held by a process that lives until told (/proc/locks shows only
# the locks of live processes in a namespace of its own).
flock -x /etc/apache2/sites-available bash -c \
    "touch '$scratch/held'; while [ ! -e '$scratch/release' ]; do sleep 0.05; done" &
holder=$!
wait_for 30 test -e "$scratch/held"
part site "$scratch/two" > "$scratch/stdin.two"
run_helper "$scratch/stdin.two" &
second=$!
check "a second job waits for the lock" wait_for 30 flock_waiting
check "  and has written nothing" unchanged
check "  nor made the new site's folder" test ! -e /var/www/beta
touch "$scratch/release"
wait "$holder"
wait "$second"
check "  then it ends well" test $? = 0
check "  its file is whole" bash -c "grep -q www.beta.test $conf"
# Two jobs at once, several times: the file is one of the two, whole.
input /var/www '127.0.0.1 www.alpha.test' > "$scratch/one"
part site "$scratch/one" > "$scratch/stdin.one"
for i in 1 2 3; do
    env -i PATH=/usr/bin:/bin PKEXEC_UID="$uid" "$helper" < "$scratch/stdin.one" > /dev/null 2>&1 &
    env -i PATH=/usr/bin:/bin PKEXEC_UID="$uid" "$helper" < "$scratch/stdin.two" > /dev/null 2>&1
    wait
done
check "two jobs at once leave one whole file, enabled, that Apache accepts" \
    bash -c "head -n 1 $conf | grep -q '^# ORMEAU' && test -e $link && /usr/sbin/apache2ctl configtest"

# --- HTTPS: a failed put-back, HTTPS off with a refused job, sites that left ----

# A certificate and key as the https job leaves them, for a site.
certificate() {
    mkdir -p -m 700 "$ssl"
    printf '[req]\ndistinguished_name=dn\nprompt=no\nx509_extensions=ext\n[dn]\nCN=%s\n[ext]\nbasicConstraints=critical,CA:FALSE\nkeyUsage=digitalSignature\nsubjectAltName=DNS:%s\n' \
        "$1" "$1" > "$scratch/cert.cnf"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 \
        -config "$scratch/cert.cnf" -keyout "$ssl/$1.key" -out "$ssl/$1.pem" 2>/dev/null
    # Followed by its issuer's, as the https job writes them.
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 \
        -subj "/CN=ORMEAU essai" -keyout /dev/null 2>/dev/null >> "$ssl/$1.pem"
    chmod 600 "$ssl/$1.key"
}
input /var/www '127.0.0.1 www.alpha.test' > "$scratch/alpha"
site_job "$scratch/alpha"
cp "$conf" "$scratch/conf.plain"
/usr/sbin/a2dismod -q ssl > /dev/null 2>&1
certificate www.alpha.test
# Without mod_ssl, Apache refuses the HTTPS block: the put-back's rename
# fails (a full disk), so the refused file stays and its link goes.
part site "$scratch/alpha" > "$scratch/stdin"
renames=$(strace -qq -o /dev/stdout -e trace=rename,renameat,renameat2 \
    env -i PATH=/usr/bin:/bin PKEXEC_UID="$uid" "$helper" < "$scratch/stdin" 2>/dev/null |
    grep -oE '^rename[a-z0-9]*' | head -n 1)
# (A sanitizers' build cannot look for leaks under a tracer.)
put_back_fails() {
    strace -qq -o /dev/null -e "inject=$renames:error=ENOSPC:when=2" \
        env -i PATH=/usr/bin:/bin PKEXEC_UID="$uid" ASAN_OPTIONS=detect_leaks=0 "$helper" \
        < "$scratch/stdin" > "$out" 2> "$err"
}
row "a put-back that fails" 78 "$site_files" "www.alpha.test" put_back_fails
check "  the box says what was done" grep -q "le site d'ORMEAU est désactivé" "$err"
check "  the link is gone" test ! -L "$link"
check "  no temporary file is left" \
    test -z "$(find /etc/apache2/sites-available -name '.ormeau.conf.*')"
cp "$scratch/conf.plain" "$conf"
ln -s ../sites-available/ormeau.conf "$link"
check "the same job refused, its put-back working, ends with 78" \
    test "$(status_of site_job "$scratch/alpha")" = 78
check "  the old file is back" cmp -s "$scratch/conf.plain" "$conf"
check "  and its link" test -L "$link"

/usr/sbin/a2enmod -q ssl > /dev/null 2>&1
certificate www.beta.test
input /var/www '127.0.0.1 www.alpha.test' '127.0.0.1 www.beta.test' > "$scratch/two"
row "two sites with their certificates" 0 "$site_files|etc/apache2/mods-enabled/.*" "" \
    site_job "$scratch/two"
check "  each has its HTTPS block" test "$(grep -c '^<VirtualHost \*:443>' "$conf")" = 2
# beta leaves the list: its certificate and key go with it, once Apache
# accepted the file.
row "a site that left the list" 0 "$site_files" "" site_job "$scratch/alpha"
check "  its certificate and key are removed" \
    test ! -e "$ssl/www.beta.test.pem" -a ! -e "$ssl/www.beta.test.key"
check "  the kept site's stay" test -e "$ssl/www.alpha.test.pem" -a -e "$ssl/www.alpha.test.key"
# HTTPS off with a job Apache refuses: the old file names the certificates,
# so they stay, and Apache can still start.
cp "$conf" "$scratch/conf.https"
printf 'Foo bar\n' > /etc/apache2/conf-enabled/zz-casse.conf
{ part https "$scratch/https-off"; part site "$scratch/alpha"; } > "$scratch/stdin"
check "HTTPS off with a refused job ends with 78" test "$(status_of run_helper "$scratch/stdin")" = 78
rm -f /etc/apache2/conf-enabled/zz-casse.conf
check "  the old site file is back" cmp -s "$scratch/conf.https" "$conf"
check "  the certificates it names stay" test -e "$ssl/www.alpha.test.pem" -a -e "$ssl/www.alpha.test.key"
check "  Apache accepts its configuration" configtest
/usr/sbin/apache2ctl stop > /dev/null 2>&1
wait_for 10 bash -c '! curl -s --noproxy "*" --max-time 1 -o /dev/null http://localhost/'
check "  and starts" bash -c "/usr/sbin/apache2ctl start > /dev/null 2>&1"
row "HTTPS off with a job Apache accepts" 0 "$site_files" "" run_helper "$scratch/stdin"
check "  no certificate or key is left" test -z "$(find "$ssl" -name '*.pem' -o -name '*.key')"
check "  no HTTPS block either" bash -c "! grep -q ':443>' $conf"

# --- A lone CR in the default line ------------------------------------------------

# Malformed on purpose (a lone CR in the default line), so written by hand.
printf '%s' '127.0.0.1 localhost' > "$scratch/defaut"
printf '\r127.0.0.1 intrus.test' >> "$scratch/defaut"
part vider-bloc "$scratch/defaut" > "$scratch/stdin"
cp /etc/hosts "$scratch/hosts.before"
row "a default line with a lone CR" 65 "" "" run_helper "$scratch/stdin"
check "  the hosts file is as it was" cmp -s "$scratch/hosts.before" /etc/hosts

# --- A kill and a full disk at each system call of the site job ---------------------

input /var/www '127.0.0.1 www.alpha.test' > "$scratch/old"
input /var/www '127.0.0.1 www.alpha.test' '127.0.0.1 www.beta.test' '127.0.0.1 www.gamma.test' \
    > "$scratch/new"
part site "$scratch/old" > "$scratch/stdin.old"
part site "$scratch/new" > "$scratch/stdin.new"
run_helper "$scratch/stdin.new" && cp "$conf" "$scratch/conf.new"
run_helper "$scratch/stdin.old" && cp "$conf" "$scratch/conf.old"
# The old site, as the last job left it.
old_site() {
    cp "$scratch/conf.old" "$conf.test" && mv "$conf.test" "$conf"
    ln -sfn ../sites-available/ormeau.conf "$link"
}
whole() {
    { cmp -s "$scratch/conf.old" "$conf" || cmp -s "$scratch/conf.new" "$conf"; } &&
        { [ ! -L "$link" ] || [ -e "$link" ]; }
}
calls="openat mkdir mkdirat flock fchmod write fsync unlinkat rename renameat renameat2 symlink symlinkat"
runs=0 torn=0
for call in $calls; do
    old_site
    count=$(strace -qq -o /dev/stdout -e "trace=$call" \
        env -i PATH=/usr/bin:/bin PKEXEC_UID="$uid" "$helper" < "$scratch/stdin.new" 2>/dev/null |
        grep -c "^$call(")
    for ((when = 1; when <= count; when++)); do
        for fault in signal=KILL error=ENOSPC; do
            old_site
            strace -qq -o /dev/null -e "trace=$call" -e "inject=$call:$fault:when=$when" \
                env -i PATH=/usr/bin:/bin PKEXEC_UID="$uid" "$helper" < "$scratch/stdin.new" \
                > /dev/null 2>&1
            runs=$((runs + 1))
            if ! whole || ! configtest; then
                torn=$((torn + 1))
                echo "    $call #$when $fault: $(head -c 60 "$conf" | tr '\r\n' '  ') $(ls -l "$link" 2>&1)"
            fi
        done
    done
done
check "a kill or a full disk at any of $runs system calls leaves the old site or the new, whole" \
    test "$torn" = 0
check "  some of them were the job's own" test "$runs" -gt 20
# A job killed once its new file is written leaves that file beside the
# site file; the next job removes it.
old_site
strace -qq -o /dev/null -e trace=fsync -e inject=fsync:signal=KILL:when=1 \
    env -i PATH=/usr/bin:/bin PKEXEC_UID="$uid" "$helper" < "$scratch/stdin.new" > /dev/null 2>&1
check "a job killed before its rename leaves its temporary file" \
    test -n "$(find /etc/apache2/sites-available -name '.ormeau.conf.*.tmp')"
check "  and the old site whole" cmp -s "$scratch/conf.old" "$conf"
check "a job after a killed one ends well" test "$(status_of run_helper "$scratch/stdin.new")" = 0
check "  and no temporary file is left" \
    test -z "$(find /etc/apache2/sites-available -name '.ormeau.conf.*')"

finish
