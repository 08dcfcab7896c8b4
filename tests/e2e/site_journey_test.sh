#!/usr/bin/env bash
# A web developer's journey the clicks' way (Site=Oui, as the menu's command
# seeds it): a site typed into the list, "+ Ajouter", "Charger Hosts
# Windows", "Lancer Apache...", and Debian's Apache serves it by name, with no
# paste, no terminal and one authorisation a click.
#
# Usage: site_journey_test.sh <build directory> [<box log library>]
#
# In a private mount, PID and network namespace (polkit_namespace.sh: the
# project installed into overlays of /usr, /etc and /var, a test user, the
# real polkitd and pkexec on a private system bus, no systemd), with a stock
# Debian 12 /etc/hosts bound over the real one and Debian's apache2 with its
# stock configuration on the namespace's own loopback interface. No polkit
# rule lets pkexec run apache2ctl: the site job alone starts and reloads
# Apache. A rule counts the authorisations asked for.
set -uo pipefail
export LC_ALL=C

. "$(dirname "$0")/../support/session.sh"
. "$(dirname "$0")/../helper/polkit_namespace.sh"
polkit_tools+=(Xvfb xdotool xdpyinfo ip curl /usr/sbin/apache2 /usr/sbin/apache2ctl cmp)
polkit_private_network=yes
[ "${1:-}" = --inside ] || polkit_enter "$0" "${1:?usage: $0 <build directory> [<box log library>]}" \
    "${2:-}"

# --- Inside the namespace ---------------------------------------------------

polkit_begin "$@"
. "$(dirname "$0")/journey_session.sh"
journey_begin
journey_count_authorisations
journey_start_window
check "it seeded the site's way: Site=Oui beside Bloc=Oui" \
    bash -c "grep -q $'^Site=Oui\r$' '$work/hosts.ini' && grep -q $'^Bloc=Oui\r$' '$work/hosts.ini'"

# --- 1. One site: typed, added, loaded, launched -----------------------------

verdict yes
type_entry 127.0.0.1 www.alpha.test
click loadHostsButton
check "Charger Hosts Windows: getent hosts www.alpha.test answers 127.0.0.1" \
    wait_for 15 resolves www.alpha.test 127.0.0.1
check "Charger asked for one authorisation" test "$(asked)" = 1
launch
if wait_for 30 says_site www.alpha.test; then
    pass "Lancer Apache...: curl http://www.alpha.test/ shows alpha's page"
else
    fail "Lancer Apache...: curl http://www.alpha.test/ shows alpha's page"
    sed 's/^/    /' "$app_log"
fi
check "Lancer Apache... asked for one authorisation, the program's own" \
    bash -c '[ "$(wc -l < /run/ormeau-test/asked)" = 2 ] && [ "$(tail -n 1 /run/ormeau-test/asked)" = org.example.ormeau.hosts.write ]'
check "alpha's folder is the test user's" test "$(stat -c %U /var/www/alpha)" = "$user"
check "Debian's default page still answers on localhost" \
    bash -c "curl -s --noproxy '*' --max-time 5 http://localhost/ | grep -q 'Apache2 Debian Default Page'"
before=$(master)
check "no notification service: the window stays up and a box says Apache est lancé" told_in_a_box
sleep 3.5
check "no failure box after Lancer Apache..." no_box
restore_window

# --- 2. A second site, the hosts block loaded by the same click --------------

type_entry 127.0.0.1 www.beta.test
asked_before=$(asked)
launch
check "one click: beta is served" wait_for 30 says_site www.beta.test
check "the block was loaded by the same job: getent hosts www.beta.test" resolves www.beta.test 127.0.0.1
check "one authorisation for the block and the site" test "$(asked)" = $((asked_before + 1))
check "alpha still answers" says_site www.alpha.test
check "a graceful reload: the same server process" test "$(master)" = "$before"
check "the second click is told in a box too" told_in_a_box
sleep 3.5
check "no failure box after the second click" no_box
restore_window

# --- 3. alpha removed from the list -------------------------------------------

# A click on the first row takes alpha into the fields; emptied, it is gone.
point_at listView 100 10 -- click 1
click addressEdit && xdotool key --clearmodifiers ctrl+a BackSpace
click nameEdit && xdotool key --clearmodifiers ctrl+a BackSpace
click saveButton
check "the list holds beta alone" wait_for 5 file_is "$work/hosts.txt" '127.0.0.1 www.beta.test\r\n'
launch
check "alpha is gone from the site file" wait_for 15 bash -c "! grep -q alpha $conf"
check "alpha is no longer served" wait_for 15 gone www.alpha.test
check "beta still answers" says_site www.beta.test
check "alpha's folder stays" test -f /var/www/alpha/index.html
check "the removal is told in a box" told_in_a_box
sleep 3.5
check "no failure box after the removal" no_box
restore_window

# --- 4. A configuration Apache refuses -----------------------------------------

# A site of the administrator's that the list's next site breaks: an error
# log in a folder that does not exist (Apache refuses it, AH02291, though its
# syntax is sound).
printf '<VirtualHost *:80>\nServerName www.gamma.test\nErrorLog /nulle-part/erreurs.log\n</VirtualHost>\n' \
    > /etc/apache2/sites-available/zz-casse.conf
ln -s ../sites-available/zz-casse.conf /etc/apache2/sites-enabled/zz-casse.conf
cp "$conf" "$scratch/conf.before"
type_entry 127.0.0.1 www.gamma.test
launch
check "a refused configuration shows a box" wait_for 30 box_shows
check "the box says \"Erreur 1302 : La configuration d'Apache est refusée\"" \
    box_says "Erreur 1302 : La configuration d'Apache est refusée"
check "the box shows Apache's first error line (AH02291)" box_says "AH02291: Cannot access directory '/nulle-part/'"
check "the box names the file and line of the error, not the site file" \
    box_says "/etc/apache2/sites-enabled/zz-casse.conf, ligne 1 :"
check "the box says the sites served before are served still" \
    box_says "Les sites servis avant le sont encore"
check "the old site file is back byte for byte" cmp -s "$scratch/conf.before" "$conf"
check "the running server was not touched" test "$(master)" = "$before"
check "beta still answers" says_site www.beta.test
check "Return closes the box" close_box
check "the program goes on" running

finish
