#!/usr/bin/env bash
# The helper's site job with Debian's apache2 and its stock configuration, in
# a private mount, PID and network namespace without systemd
# (polkit_namespace.sh: /etc, /usr and /var are overlays, the machine's own
# Apache is never touched; the loopback interface is the namespace's own, so
# Apache listens on port 80 as on a new machine). Through pkexec as the test
# user: the site served by name, its folder made as the user's, a second
# site, a removed one, a configuration Apache refuses (the old file back byte
# for byte, Apache's first error line). As root, the refusals of hostile
# input: configuration text in a name, ".." and links under Root, a foreign
# ormeau.conf, a length that lies; Apache missing.
#
# Usage: site_job_test.sh <build directory>
set -uo pipefail
export LC_ALL=C

. "$(dirname "$0")/../support/session.sh"
. "$(dirname "$0")/polkit_namespace.sh"
polkit_tools+=(ip curl /usr/sbin/apache2 /usr/sbin/apache2ctl cmp stat)
polkit_private_network=yes
[ "${1:-}" = --inside ] || polkit_enter "$0" "${1:?usage: $0 <build directory>}"

# --- Inside the namespace ---------------------------------------------------

polkit_begin "$@"
cleanup() {
    /usr/sbin/apache2ctl stop >/dev/null 2>&1
    stop_bus
}
trap cleanup EXIT
mkdir -p -m 1777 /run/lock
printf '127.0.0.1\tlocalhost\n' > /etc/hosts
for name in www.alpha.test www.beta.test www.gamma.test; do
    printf '127.0.0.1 %s\n' "$name" >> /etc/hosts
done

conf=/etc/apache2/sites-available/ormeau.conf
link=/etc/apache2/sites-enabled/ormeau.conf
out=$scratch/out
err=$scratch/err
# input <root> <email> <entry>...: the site job's content.
input() {
    local root=$1 email=$2
    shift 2
    printf '%s\r\n%s\r\n' "$root" "$email"
    local entry
    for entry in "$@"; do printf '%s\r\n' "$entry"; done
}
# job <content file> [<mode>]: the whole input of one job.
job() { printf '%s\n%s\n' "${2:-site}" "$(stat -c %s "$1")"; cat "$1"; }
# as_user_site <content file>: the job through pkexec, as the test user.
as_user_site() {
    job "$1" > "$scratch/stdin"
    chmod 644 "$scratch/stdin"
    "${as_user[@]}" env -i PATH=/usr/bin:/bin pkexec --disable-internal-agent "$helper" \
        < "$scratch/stdin" > "$out" 2> "$err"
}
# as_root_site <content file>: the helper run directly, as root.
as_root_site() { job "$1" | "$helper" > "$out" 2> "$err"; }
status_of() { "$@"; echo $?; }
page() { curl -s --noproxy '*' --max-time 5 "http://$1/"; }
says_site() { page "$1" | grep -q "<h1>$1</h1>"; }
last_error() { tail -n 1 "$err"; }

# --- Served through pkexec, as the user -------------------------------------

uid=$(id -u "$user")
input /var/www webmaster '127.0.0.1 www.alpha.test' > "$scratch/one"
check "the site job through pkexec ends well" test "$(status_of as_user_site "$scratch/one")" = 0 ||
    sed 's/^/    /' "$err"
check "the site file carries the mark on its first line" \
    grep -q '^# ORMEAU : site écrit par le programme' "$conf"
check "the site file is root's, mode 0644" test "$(stat -c '%U %a' "$conf")" = "root 644"
check "it is enabled as a2ensite does: ../sites-available/ormeau.conf" \
    test "$(readlink "$link")" = ../sites-available/ormeau.conf
check "it listens on *:80, with no NameVirtualHost" \
    bash -c "grep -q '^<VirtualHost \*:80>' $conf && ! grep -q NameVirtualHost $conf"
check "the site's folder is the user's, mode 0755" \
    test "$(stat -c '%u %a' /var/www/alpha)" = "$uid 755"
check "its page is the user's and names the site" \
    bash -c "test \"\$(stat -c %u /var/www/alpha/index.html)\" = $uid && grep -q www.alpha.test /var/www/alpha/index.html"
check "Apache started: http://www.alpha.test/ is alpha's page" wait_for 10 says_site www.alpha.test
check "Debian's default site still answers on localhost" \
    bash -c "curl -s --noproxy '*' --max-time 5 http://localhost/ | grep -q 'Apache2 Debian Default Page'"
master=$(cat /run/apache2/apache2.pid)

# A second site, and an existing folder never touched.
mkdir -p /var/www/beta && echo 'page de beta' > /var/www/beta/index.html
before_beta=$(stat -c '%U %a %Y' /var/www/beta /var/www/beta/index.html)
input /var/www webmaster '127.0.0.1 www.alpha.test' '127.0.0.1 www.beta.test' > "$scratch/two"
check "the second job ends well" test "$(status_of as_user_site "$scratch/two")" = 0 ||
    sed 's/^/    /' "$err"
check "a graceful reload serves beta" wait_for 10 bash -c "[ \"\$(curl -s --noproxy '*' http://www.beta.test/)\" = 'page de beta' ]"
check "alpha still answers" says_site www.alpha.test
check "the same server process: a graceful reload" test "$(cat /run/apache2/apache2.pid)" = "$master"
check "beta's existing folder and page were not touched" \
    test "$(stat -c '%U %a %Y' /var/www/beta /var/www/beta/index.html)" = "$before_beta"

# alpha removed from the list: gone from the file, its folder kept.
input /var/www webmaster '127.0.0.1 www.beta.test' > "$scratch/beta"
check "the job without alpha ends well" test "$(status_of as_user_site "$scratch/beta")" = 0
check "alpha is gone from the site file" bash -c "! grep -q alpha $conf"
check "alpha's folder stays" test -f /var/www/alpha/index.html
check "beta still answers" bash -c "[ \"\$(curl -s --noproxy '*' http://www.beta.test/)\" = 'page de beta' ]"

# A configuration Apache refuses for a reason other than its syntax: the old
# file back byte for byte, the server untouched, Apache's first error line.
cp "$conf" "$scratch/conf.before"
input /var/www webmaster '127.0.0.1 www.beta.test' '127.0.0.1 www.gamma.test' > "$scratch/gamma"
# A directive of the administrator's, elsewhere, that the new site breaks:
# here an ErrorLog in a folder that does not exist, in a site that sorts
# after the program's.
printf '<VirtualHost *:80>\nServerName www.gamma.test\nErrorLog /nulle-part/erreurs.log\n</VirtualHost>\n' \
    > /etc/apache2/sites-available/zz-casse.conf
ln -s ../sites-available/zz-casse.conf /etc/apache2/sites-enabled/zz-casse.conf
check "a refused configuration ends with 78" test "$(status_of as_user_site "$scratch/gamma")" = 78
check "the error line is Apache's own (AH02291), not a warning" \
    bash -c "tail -n 1 $err | grep -q \"AH02291: Cannot access directory '/nulle-part/'\"" ||
    sed 's/^/    /' "$err"
check "the old site file is back byte for byte" cmp -s "$scratch/conf.before" "$conf"
check "the link is still there" test "$(readlink "$link")" = ../sites-available/ormeau.conf
check "the server was not touched" test "$(cat /run/apache2/apache2.pid)" = "$master"
check "beta still answers" bash -c "[ \"\$(curl -s --noproxy '*' http://www.beta.test/)\" = 'page de beta' ]"
rm -f /etc/apache2/sites-enabled/zz-casse.conf /etc/apache2/sites-available/zz-casse.conf

# A first job refused: no file and no link are left.
/usr/sbin/apache2ctl stop >/dev/null 2>&1
rm -f "$conf" "$link"
printf 'Foo bar\n' > /etc/apache2/conf-enabled/zz-casse.conf
check "a first job Apache refuses ends with 78" test "$(status_of as_root_site "$scratch/one")" = 78
check "its line is Apache's syntax error" \
    bash -c "tail -n 1 $err | grep -q \"^AH00526: Syntax error on line 1 of /etc/apache2/conf-enabled/zz-casse.conf: Invalid command 'Foo'\""
check "no site file is left" test ! -e "$conf"
check "no link is left" test ! -L "$link"
rm -f /etc/apache2/conf-enabled/zz-casse.conf

# --- Hostile input, as root ---------------------------------------------------

input /var/www webmaster '127.0.0.1 www.beta.test' > "$scratch/good"
as_root_site "$scratch/good"
cp "$conf" "$scratch/conf.good"
unchanged() { cmp -s "$scratch/conf.good" "$conf"; }
refused() {  # refused <description> <content file> <status>
    local rc
    rc=$(status_of as_root_site "$2")
    if [ "$rc" = "$3" ] && unchanged; then pass "$1 is refused ($3), the site file as it was"; else
        fail "$1 is refused ($3), the site file as it was (status $rc)"; sed 's/^/    /' "$err"; fi
}
input /var/www webmaster $'127.0.0.1 a.test>\r\nErrorLog "|/bin/sh -c id"' > "$scratch/hostile"
refused "configuration text in a name" "$scratch/hostile" 65
input '/var/www/../../etc' webmaster '127.0.0.1 www.beta.test' > "$scratch/hostile"
refused "a .. in Root" "$scratch/hostile" 65
input /var/www 'webmaster>' '127.0.0.1 www.beta.test' > "$scratch/hostile"
refused "configuration text in Email" "$scratch/hostile" 65
# A length that lies: longer than what follows, or shorter.
printf 'site\n9999\n/var/www\r\n' | "$helper" > /dev/null 2>&1
check "a length longer than its content is refused" test $? = 65
{ printf 'site\n4\n'; cat "$scratch/good"; } | "$helper" > /dev/null 2>&1
check "a length shorter than its content is refused" test $? = 65
check "neither changed the site file" unchanged
# A link planted under Root: the folder is not made through it.
# (On the namespace's tmpfs: only /etc, /usr and /var are overlays.)
outside=$scratch/ailleurs racine=$scratch/racine
mkdir -p "$outside" "$racine"
ln -s "$outside" "$racine/delta"
input "$racine" webmaster '127.0.0.1 www.delta.test' > "$scratch/hostile"
check "a link under Root stops the job (73)" test "$(status_of as_root_site "$scratch/hostile")" = 73
check "nothing was made through the link" test -z "$(ls -A "$outside")"
check "the site file is as it was" unchanged
# The administrator's own ormeau.conf is never replaced.
printf '<VirtualHost *:80>\nServerName admin.test\n</VirtualHost>\n' > "$scratch/foreign"
cp "$scratch/foreign" "$conf"
check "a foreign ormeau.conf is refused (79)" test "$(status_of as_root_site "$scratch/good")" = 79
check "it is left byte for byte" cmp -s "$scratch/foreign" "$conf"
rm -f "$conf"
ln -s "$scratch/foreign" "$conf"
check "a link in its place is refused too" test "$(status_of as_root_site "$scratch/good")" = 79
rm -f "$conf"

# A Root outside /var/www gets its <Directory> blocks and is served.
input "$racine" webmaster '127.0.0.1 www.gamma.test' > "$scratch/outside"
check "a Root outside /var/www is served" test "$(status_of as_root_site "$scratch/outside")" = 0 ||
    sed 's/^/    /' "$err"
check "its site answers, not 403" wait_for 10 says_site www.gamma.test
# The folder root made there is not the user's: the user's job does not
# serve it. Once it is theirs (a Root of their own), it does.
check "a folder that is not the user's is not served for them (65)" \
    test "$(status_of as_user_site "$scratch/outside")" = 65
check "it says so" grep -q "n'est pas à vous" "$err"
chown -R "$user:" "$racine"

# With systemd: the helper starts and reloads the service through
# systemctl, as root, itself. systemd cannot run in the namespace; a
# stand-in systemctl records what it is asked and drives apache2ctl.
/usr/sbin/apache2ctl stop >/dev/null 2>&1
mkdir -p /run/systemd/system
mv /usr/bin/systemctl /usr/bin/systemctl.real
cat > /usr/bin/systemctl <<'STANDIN'
#!/bin/sh
echo "$*" >> /run/ormeau-test/systemctl
case "$1" in
is-active) pid=$(cat /run/apache2/apache2.pid 2>/dev/null) && [ -n "$pid" ] && kill -0 "$pid" ;;
start) exec /usr/sbin/apache2ctl start ;;
reload) exec /usr/sbin/apache2ctl graceful ;;
*) exit 1 ;;
esac
STANDIN
chmod 755 /usr/bin/systemctl
wait_for 10 bash -c '! curl -s --noproxy "*" --max-time 1 -o /dev/null http://localhost/'
check "with systemd, the job through pkexec ends well" \
    test "$(status_of as_user_site "$scratch/outside")" = 0 || sed 's/^/    /' "$err"
check "it asked systemd whether Apache runs, then started the service" \
    test "$(cat /run/ormeau-test/systemctl)" = $'is-active --quiet apache2.service\nstart apache2.service'
check "the site answers" wait_for 10 says_site www.gamma.test
: > /run/ormeau-test/systemctl
check "with systemd running Apache, the job reloads the service" \
    test "$(status_of as_user_site "$scratch/outside")" = 0
check "it asked systemd, then reloaded" \
    test "$(cat /run/ormeau-test/systemctl)" = $'is-active --quiet apache2.service\nreload apache2.service'
mv /usr/bin/systemctl.real /usr/bin/systemctl
rm -rf /run/systemd

# Apache missing: told as such.
/usr/sbin/apache2ctl stop >/dev/null 2>&1
mv /usr/sbin/apache2ctl /usr/sbin/apache2ctl.gone
check "Apache missing ends with 69" test "$(status_of as_root_site "$scratch/good")" = 69
check "it says apt install apache2" grep -q 'apt install apache2' "$err"
mv /usr/sbin/apache2ctl.gone /usr/sbin/apache2ctl
mv /etc/apache2/envvars /etc/apache2/envvars.gone
check "a missing envvars ends with 72" test "$(status_of as_root_site "$scratch/good")" = 72
check "it names envvars" grep -q envvars "$err"
mv /etc/apache2/envvars.gone /etc/apache2/envvars

finish
