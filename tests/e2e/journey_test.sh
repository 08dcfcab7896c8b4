#!/usr/bin/env bash
# A web developer's whole journey the clipboard's way, with the real parts:
# from a site typed into the list to the site served by name by Debian's
# Apache, with Site=Non (the way for another layout than Debian's; the
# clicks' way with Site=Oui is site_journey_test.sh).
#
# Usage: journey_test.sh <build directory> [<box log library>]
#
# In a private mount, PID and network namespace (polkit_namespace.sh: the
# project installed into overlays of /usr, /etc and /var, a test user, the
# real polkitd and pkexec on a private system bus, no systemd), with a stock
# Debian 12 /etc/hosts bound over the real one and Debian's apache2 with its
# stock configuration. The network namespace holds its loopback interface
# alone, so Apache listens on port 80 as on a new machine and the generated
# directives are served as the program wrote them. As the test user:
#
#  1. the menu's command (ormeau-session) seeds the working directory and
#     starts the window on Xvfb;
#  2. the site is typed with real key events, "+ Ajouter", "✓ Enregistrer",
#     "Charger Hosts Windows" through pkexec: getent resolves it, the
#     machine's own lines stay byte for byte;
#  3. "Générer directives VirtualHost": the clipboard goes, unchanged, into a
#     site of Apache's (sites-available and a2ensite, as an administrator
#     does), and the site's directory gets a page;
#  4. "Lancer Apache..." starts the server through ormeau-apache and pkexec:
#     curl gets the page by the site's name;
#  5. a second site, generated, "Lancer Apache..." again: a graceful reload
#     serves it, and the first one still;
#  6. the failures say so in French: polkit refusing the write, and a
#     configuration Apache refuses (Apache's first error line in the box).
#
# With the library (box_log.cpp) the texts of the boxes are read as well.
# The namespace's end takes every process started in it (Apache, polkitd,
# the bus, Xvfb) with it.
set -uo pipefail
export LC_ALL=C

. "$(dirname "$0")/../support/session.sh"
. "$(dirname "$0")/../helper/polkit_namespace.sh"
polkit_tools+=(Xvfb xdotool xdpyinfo xclip ip curl /usr/sbin/apache2 /usr/sbin/apache2ctl a2ensite)
polkit_private_network=yes
[ "${1:-}" = --inside ] || polkit_enter "$0" "${1:?usage: $0 <build directory> [<box log library>]}" \
    "${2:-}"

# --- Inside the namespace ---------------------------------------------------

polkit_begin "$@"
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
. "$(dirname "$0")/journey_session.sh"
journey_begin

hosts_is() { [ "$(cat /etc/hosts; echo x)" = "$1"x ]; }
start_mark='# ORMEAU : début des hôtes de la liste'
end_mark='# ORMEAU : fin'
# block_of <variable> <lines>: sets the variable to the stock file with the
# program's block of those lines appended.
block_of() { printf -v "$1" '%s%s\n%s%s\n' "$debian" "$start_mark" "$2" "$end_mark"; }

# pkexec may run apache2ctl for the test user.
polkit_allow_apache2ctl

# --- 1. The menu's command seeds the working directory and starts the window -

journey_start_window
check "it seeded block mode" grep -q $'^Bloc=Oui\r$' "$work/hosts.ini"
check "it seeded the installed ormeau-apache as the server's command" \
    grep -q $'^Apache='"$prefix"$'/libexec/ormeau/ormeau-apache\r$' "$work/hosts.ini"
check "the installed ormeau-apache is the source tree's" \
    cmp -s "$source_dir/packaging/ormeau-apache" "$prefix/libexec/ormeau/ormeau-apache"
check "it seeded an empty list" test -f "$work/hosts.txt" -a ! -s "$work/hosts.txt"
# In block mode the start-up leaves an empty list empty: the machine's own
# lines, localhost among them, stay outside the block.
check "the seeding left /etc/hosts as it was" hosts_is "$debian"
check "it seeded the site's way, Site=Oui" grep -q $'^Site=Oui\r$' "$work/hosts.ini"

# This journey goes the clipboard's way: Site=Non, and the program again
# (ended by SIGTERM, which skips the settings write).
stop_process "$app_pid"
sed -i 's/^Site=Oui\r$/Site=Non\r/' "$work/hosts.ini"
start_app "$home" "$app_log" "${session[@]}"
wait_for 30 window_shows || die "the window starts again with Site=Non"

# type_and_save <address> <name>: the entry typed and added, then
# "✓ Enregistrer".
type_and_save() {
    type_entry "$1" "$2"
    click saveButton
}

# --- 2. The site into the list and into /etc/hosts, through pkexec ----------

verdict yes
type_and_save 127.0.0.1 www.site-un.test
check "the typed site is saved in the list, its only entry" \
    wait_for 5 file_is "$work/hosts.txt" '127.0.0.1 www.site-un.test\r\n'
click loadHostsButton
block_of one $'127.0.0.1 www.site-un.test\n'
if wait_for 15 hosts_is "$one"; then
    pass "Charger Hosts Windows writes the block through pkexec, every other line byte for byte"
else
    fail "Charger Hosts Windows writes the block through pkexec, every other line byte for byte"
    od -c /etc/hosts | sed 's/^/    /'
    sed 's/^/    /' "$app_log"
fi
check "getent hosts www.site-un.test answers 127.0.0.1" resolves www.site-un.test 127.0.0.1
check "getent hosts debian still answers 127.0.1.1" resolves debian 127.0.1.1
check "getent hosts localhost still answers" getent hosts localhost
check "no failure box after Charger" no_box

# --- 3. The directives into Apache's configuration ---------------------------

# generate: "Générer directives VirtualHost", the clipboard read while the
# information box shows (the program owns the clipboard), the box closed; the
# text goes unchanged into the site's file, and each DocumentRoot it names
# gets a page saying which site it is.
generate() {
    rm -f "$scratch/clipboard"
    click generateButton
    wait_for 10 box_shows || { fail "Générer directives VirtualHost shows its box"; return 1; }
    timeout "$(patience 120)" xclip -selection clipboard -o > "$scratch/clipboard" 2>/dev/null
    close_box || { fail "Return closes the box of Générer"; return 1; }
    [ -s "$scratch/clipboard" ] || { fail "the clipboard holds the directives"; return 1; }
    cp "$scratch/clipboard" "$conf"
    local root
    while read -r root; do
        mkdir -p "$root" && printf 'page de %s\n' "$root" > "$root/index.html"
    done < <(sed -n 's/^ *DocumentRoot "\(.*\)"\r*$/\1/p' "$scratch/clipboard")
}
generate
check "the directives name www.site-un.test" grep -q $'^    ServerName www.site-un.test\r$' "$conf"
check "the directives are Apache's name-based blocks on 127.0.0.1" \
    grep -q '^<VirtualHost 127.0.0.1>' "$conf"
# root_of <name>: the DocumentRoot of the block whose ServerName is <name>.
root_of() {
    awk -v name="$1" '{ sub(/\r$/, "") }
        $1 == "ServerName" { found = $2 == name }
        found && $1 == "DocumentRoot" { gsub(/"/, "", $2); print $2; exit }' "$conf"
}
root_un=$(root_of www.site-un.test)
check "the site's directory is under the seeded Root, /var/www" test "${root_un#/var/www/}" != "$root_un"
a2ensite -q ormeau >/dev/null || fail "a2ensite ormeau"
check "Apache accepts the generated text as it is (apache2 -t)" \
    bash -c '. /etc/apache2/envvars && APACHE_RUN_DIR=$(mktemp -d) /usr/sbin/apache2 -t' 2>/dev/null

# --- 4. "Lancer Apache..." starts the server; the site is served by name -----

serves() { [ "$(page "$1")" = "page de $2" ]; }
launch
if wait_for 30 serves www.site-un.test "$root_un"; then
    pass "Lancer Apache... starts Apache through pkexec: http://www.site-un.test/ is the site's page"
else
    fail "Lancer Apache... starts Apache through pkexec: http://www.site-un.test/ is the site's page"
    sed 's/^/    /' "$app_log"
    page www.site-un.test | head -5 | sed 's/^/    /'
fi
check "ormeau-apache said the server is started" wait_for 5 grep -q 'Apache est démarré' "$app_log"
check "the server listens on the loopback interface's port 80" \
    test "$(curl -s --noproxy '*' --max-time 5 -o /dev/null -w '%{http_code}' http://127.0.0.1/)" = 200
before=$(master)
check "the server's pid file names its process" test -n "$before"
# The window was minimised by the launch; the watch lasts 3 s.
check "no notification service: a box says Apache est lancé" told_in_a_box
sleep 3.5
check "no failure box after Lancer Apache..." no_box
check "the program goes on" running
restore_window

# --- 5. A second site: generated, "Lancer Apache..." reloads gracefully ------

type_and_save 127.0.0.1 www.site-deux.test
click loadHostsButton
block_of two $'127.0.0.1 www.site-un.test\n127.0.0.1 www.site-deux.test\n'
check "Charger writes both sites into the block" wait_for 15 hosts_is "$two"
check "getent hosts www.site-deux.test answers 127.0.0.1" resolves www.site-deux.test 127.0.0.1
generate
root_deux=$(root_of www.site-deux.test)
check "the second site has a directory of its own" test -n "$root_deux" -a "$root_deux" != "$root_un"
launch
if wait_for 15 serves www.site-deux.test "$root_deux"; then
    pass "Lancer Apache... again reloads the server: www.site-deux.test is served"
else
    fail "Lancer Apache... again reloads the server: www.site-deux.test is served"
    sed 's/^/    /' "$app_log"
fi
check "www.site-un.test is still served" serves www.site-un.test "$root_un"
check "ormeau-apache said Apache read its configuration again" \
    wait_for 5 grep -q 'Apache a relu sa configuration' "$app_log"
check "the reload is graceful: the same server process" test "$(master)" = "$before"
check "the reload is told in a box" told_in_a_box
sleep 3.5
check "no failure box after the reload" no_box
restore_window

# --- 6. Failures on the way say so, in French --------------------------------

# polkit says no to the write.
verdict no
type_and_save 127.0.0.1 www.site-trois.test
click loadHostsButton
check "a refusal by polkit shows a box" wait_for 15 box_shows
check "the box says \"Erreur 1102 : Autorisation refusée par polkit\"" \
    box_says "Erreur 1102 : Autorisation refusée par polkit"
check "the refusal leaves /etc/hosts as it was" hosts_is "$two"
check "Return closes the box of the refusal" close_box
verdict yes

# A configuration Apache refuses: nothing reloaded, Apache's first error line
# shown.
printf 'Foo bar\n' >> "$conf"
lines=$(wc -l < "$conf")
launch
check "a refused configuration shows a box" wait_for 15 box_shows
check "the box says \"Erreur 1302 : La configuration d'Apache est refusée\"" \
    box_says "Erreur 1302 : La configuration d'Apache est refusée"
check "the box shows Apache's first error line" box_says \
    "AH00526: Syntax error on line $lines of /etc/apache2/sites-enabled/ormeau.conf: Invalid command 'Foo'"
check "the running server was not touched" test "$(master)" = "$before"
check "it still serves both sites" \
    bash -c 'serves() { [ "$(curl -s --noproxy "*" --max-time 5 "http://$1/")" = "page de $2" ]; }
             serves www.site-un.test "$1" && serves www.site-deux.test "$2"' sh "$root_un" "$root_deux"
check "Return closes the box of the refused configuration" close_box
check "the program goes on after both failures" running

finish
