#!/usr/bin/env bash
# The server's command of the menu's settings (ormeau-apache) with Debian's
# apache2, the real pkexec and polkitd, in a private mount and PID namespace
# without systemd (polkit_namespace.sh): the configuration tested as the
# user, a refused one reported with Apache's first error line and never
# started, a first start through pkexec while the command's own parent has
# ended, a graceful reload that serves a site added since. Apache listens on
# the loopback interface alone, on a free port, with the namespace's private
# /etc, /var and /run: the machine's own server is never touched.
#
# Usage: apache_start_test.sh <build directory>
set -uo pipefail
export LC_ALL=C

. "$(dirname "$0")/../support/session.sh"
. "$(dirname "$0")/polkit_namespace.sh"
polkit_tools+=(/usr/sbin/apache2 /usr/sbin/apache2ctl a2ensite curl python3)
[ "${1:-}" = --inside ] || polkit_enter "$0" "${1:?usage: $0 <build directory>}"

# --- Inside the namespace ---------------------------------------------------

polkit_begin "$@"
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
command=$prefix/libexec/ormeau/ormeau-apache
[ -x "$command" ] || { fail "ormeau-apache is installed at $command"; summary; exit 1; }

# pkexec may run apache2ctl for the test user.
polkit_allow_apache2ctl
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf 'Listen 127.0.0.1:%s\n' "$port" > /etc/apache2/ports.conf
a2dissite -q 000-default >/dev/null
site() {  # site <name>: a VirtualHost line set for <name>.test
    printf '<VirtualHost 127.0.0.1:%s>\nServerName %s.test\nDocumentRoot "/var/www/%s"\n</VirtualHost>\n' \
        "$port" "$1" "$1"
}
for s in un deux; do mkdir -p "/var/www/$s" && echo "site $s" > "/var/www/$s/index.html"; done
conf=/etc/apache2/sites-available/ormeau.conf
site un > "$conf"
a2ensite -q ormeau >/dev/null
serves() { [ "$(curl -s --max-time 5 --resolve "$1.test:$port:127.0.0.1" "http://$1.test:$port/")" = "site $1" ]; }
listening() { curl -s --max-time 2 -o /dev/null "http://127.0.0.1:$port/"; }
master() { cat /run/apache2/apache2.pid 2>/dev/null; }

out=$scratch/out
err=$scratch/err
run_as_user() {
    "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$scratch/home" "$command" >"$out" 2>"$err"
}
last_error() { tail -n 1 "$err"; }

# A refused configuration: not started, Apache's first error line last.
printf 'Foo bar\n' >> "$conf"
check "a refused configuration ends with status 78" test "$(run_as_user; echo $?)" = 78
check "it says in French that nothing was started" \
    grep -q "ormeau-apache : la configuration d'Apache est refusée" "$err"
want="AH00526: Syntax error on line 5 of /etc/apache2/sites-enabled/ormeau.conf: Invalid command 'Foo', perhaps misspelled or defined by a module not included in the server configuration"
if [ "$(last_error)" = "$want" ]; then pass "its last error line is Apache's first one"; else
    fail "its last error line is Apache's first one"; sed 's/^/    /' "$err"; fi
not_listening() { ! listening; }
check "the refused configuration is not started" not_listening
# The warnings Apache prints before the error (NameVirtualHost having no
# effect, which the program's directives always bring) are passed over.
{ printf 'NameVirtualHost 127.0.0.1\n'; site un; printf 'Foo bar\n'; } > "$conf"
run_as_user
want="AH00526: Syntax error on line 6 of /etc/apache2/sites-enabled/ormeau.conf: Invalid command 'Foo', perhaps misspelled or defined by a module not included in the server configuration"
if [ "$(last_error)" = "$want" ]; then pass "after Apache's warnings, the last error line is still its error"; else
    fail "after Apache's warnings, the last error line is still its error"; sed 's/^/    /' "$err"; fi
check "the test made no run directory of its own" test ! -e /run/apache2

# The first start, through pkexec, from a command whose own parent has ended
# (as the program starts it): pkexec's parent is the command, which waits.
site un > "$conf"
( setsid "${as_user[@]}" env -i PATH=/usr/bin:/bin "$command" >"$out" 2>"$err" & )
if wait_for 30 serves un; then pass "the server is started through pkexec and serves site un"; else
    fail "the server is started through pkexec and serves site un"; sed 's/^/    /' "$err"; fi
check "the start says so" wait_for 10 grep -q "Apache est démarré" "$err"
check "pkexec was not refused" bash -c '! grep -q "dead parent" "$1"' sh "$err"
before=$(master)
check "the server's pid file names its process" test -n "$before"

# A site added since: a graceful reload serves it, same server.
site deux >> "$conf"
check "a second run with the server running succeeds" run_as_user
check "it says the configuration was read again" grep -q "Apache a relu sa configuration" "$err"
check "the site added since is served after the reload" wait_for 10 serves deux
check "the first site is still served" serves un
check "the reload is graceful: the same server process" test "$(master)" = "$before"

# A refused configuration while it runs: nothing reloaded, the server goes on.
printf '<VirtualHost\n' >> "$conf"
check "a refused configuration while running ends with status 78" \
    test "$(run_as_user; echo $?)" = 78
check "Apache's error line names the file" grep -q 'sites-enabled/ormeau.conf' <(last_error)
check "the server runs on with the last good configuration" serves deux
check "the running server was not touched" test "$(master)" = "$before"

# Wrong reasons told as what they are. A configuration directory holding a
# blank goes to Apache as one argument: its own error, not a misread.
blank="$scratch/réglages apache"
cp -a /etc/apache2 "$blank"
chmod 755 "$scratch" && chmod -R a+rX "$blank"
"${as_user[@]}" env -i PATH=/usr/bin:/bin APACHE_CONFDIR="$blank" "$command" >"$out" 2>"$err"
check "a configuration directory holding a blank is refused for its own error (78)" test $? = 78
# (The site file still holds the refused "<VirtualHost" of above; Apache
# writes the é as \xc3\xa9.)
if grep -q "glages apache/sites-enabled/ormeau.conf:.*<VirtualHost> was not closed" <(last_error); then pass "the error is Apache's, in that directory"
else fail "the error is Apache's, in that directory"; sed 's/^/    /' "$err"; fi
rm -f "$blank/envvars"
"${as_user[@]}" env -i PATH=/usr/bin:/bin APACHE_CONFDIR="$blank" "$command" >"$out" 2>"$err"
check "a missing envvars ends with 72, not 78" test $? = 72
check "it says envvars is missing and how to put it back" \
    grep -q 'envvars.*manque.*apt install --reinstall apache2-bin' "$err"
/usr/sbin/apache2ctl stop >/dev/null 2>&1
mv /usr/sbin/apache2 /usr/sbin/apache2.gone
run_as_user
check "Apache not installed ends with 69, not 78" test $? = 69
check "it says apt install apache2" grep -q 'apt install apache2' "$err"
mv /usr/sbin/apache2.gone /usr/sbin/apache2

stop_bus
summary
