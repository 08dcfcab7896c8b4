#!/usr/bin/env bash
# HTTPS the clicks' way (Site=Oui and Https=Oui, as the menu's command seeds
# them), as an ordinary user: a site typed into the list, "Charger Hosts
# Windows", "Lancer Apache...", and with the same one authorisation the site
# answers https://www.alpha.test/ to curl without -k and to headless chromium
# with the ~/.pki/nssdb it made and filled, and the Firefox profile it found
# trusts the authority; a Firefox profile it was kept from
# filling (made after the click) does not trust the authority, and Ctrl+H
# names it; the next "Lancer Apache..." fills it. The authority's key stays in the user's
# ~/.config/ormeau/ca.
#
# Usage: https_journey_test.sh <build directory> [<box log library>]
#
# In a private mount, PID and network namespace (polkit_namespace.sh: the
# project installed into overlays of /usr, /etc and /var, so that the system's
# store and Apache's directory are the overlays', a test user, the real
# polkitd and pkexec on a private system bus, no systemd), with Debian's
# apache2 and its stock configuration on the namespace's own loopback.
export LC_ALL=C

. "$(dirname "$0")/../support/session.sh"
. "$(dirname "$0")/../helper/polkit_namespace.sh"
polkit_tools+=(Xvfb xdotool xdpyinfo ip curl /usr/sbin/apache2 /usr/sbin/apache2ctl cmp certutil
              firefox-esr chromium convert setpriv)
polkit_private_network=yes
[ "${1:-}" = --inside ] || polkit_enter "$0" "${1:?usage: $0 <build directory> [<box log library>]}" \
    "${2:-}"

# --- Inside the namespace ---------------------------------------------------

polkit_begin "$@"
. "$(dirname "$0")/journey_session.sh"
journey_begin
journey_count_authorisations
# Debian's firefox-esr, started once before: its profile, listed in
# profiles.ini.
firefox=$home/.mozilla/firefox
mkdir -p "$firefox/p1.default-esr"
printf '[Profile0]\nName=default-esr\nIsRelative=1\nPath=p1.default-esr\nDefault=1\n\n[General]\nVersion=2\n' \
    > "$firefox/profiles.ini"
chown -R "$user:$user" "$home/.mozilla"
journey_start_window
check "it seeded HTTPS: Https=Oui beside Site=Oui" \
    bash -c "grep -q $'^Site=Oui\r$' '$work/hosts.ini' && grep -q $'^Https=Oui\r$' '$work/hosts.ini'"

# --- 1. One site: typed, loaded, launched; served over HTTPS ------------------

verdict yes
type_entry 127.0.0.1 www.alpha.test
click loadHostsButton
check "Charger Hosts Windows: getent hosts www.alpha.test answers 127.0.0.1" \
    wait_for 15 resolves www.alpha.test 127.0.0.1
launch
secure_page() { curl -s --noproxy '*' --max-time 5 "https://$1/"; }
says_secure() { secure_page "$1" | grep -q "<h1>$1</h1>"; }
if wait_for 40 says_secure www.alpha.test; then
    pass "Lancer Apache...: curl https://www.alpha.test/ shows alpha's page, verified without -k"
else
    fail "Lancer Apache...: curl https://www.alpha.test/ shows alpha's page, verified without -k"
    curl -sv --noproxy '*' --max-time 5 https://www.alpha.test/ 2>&1 | tail -5 | sed 's/^/    /'
    sed 's/^/    /' "$app_log"
fi
check "http://www.alpha.test/ still answers" says_site www.alpha.test
check "Lancer Apache... asked for one authorisation in all (two with Charger)" test "$(asked)" = 2
wait_for 20 test -f "$home/.pki/nssdb/cert9.db"
check "every place trusts the authority: the box says only that Apache est lancé" told_in_a_box
check "no failure box after Lancer Apache..." no_box
uid=$(id -u "$user")
check "the site file gives alpha a <VirtualHost *:443> block" grep -q '^<VirtualHost \*:443>' "$conf"
check "with alpha's own certificate and key" \
    grep -q 'SSLCertificateKeyFile "/etc/apache2/ormeau-ssl/www.alpha.test.key"' "$conf"
check "mod_ssl is enabled as a2enmod does" \
    test "$(readlink /etc/apache2/mods-enabled/ssl.load)" = ../mods-available/ssl.load
check "the site's key is root's, mode 0600, in a directory mode 0700" \
    bash -c '[ "$(stat -c "%U %a" /etc/apache2/ormeau-ssl/www.alpha.test.key)" = "root 600" ] &&
             [ "$(stat -c "%a" /etc/apache2/ormeau-ssl)" = 700 ]'
check "the authority is in the system's store" test -f "/usr/local/share/ca-certificates/ormeau-$uid.crt"
ca=$work/ca
check "the authority's key is the user's, mode 0600, in ~/.config/ormeau/ca" \
    test "$(stat -c "%U %a" "$ca/ormeau-ca.key")" = "$user 600"
key_line=$(sed -n 2p "$ca/ormeau-ca.key")
check "and it is nowhere else: not under /etc, /usr/local, /var" \
    bash -c '! grep -rqsF -- "$1" /etc /usr/local /var' sh "$key_line"
nick="ORMEAU $user@$(hostname)"
# trusts DATABASE: certutil, as the user, finds the authority there.
trusts() { "${as_user[@]}" certutil -L -d "sql:$1" -n "$nick" >/dev/null 2>&1; }
distrusts() { ! trusts "$1"; }
check "Firefox's profile trusts the authority (certutil -L -n)" \
    trusts "$firefox/p1.default-esr"
check "Chromium's ~/.pki/nssdb was made and trusts it" \
    trusts "$home/.pki/nssdb"

# --- 2. Real browsers ---------------------------------------------------------

# alpha's page in green, so that a screenshot tells it.
printf '<html><body style="background:#00c800"><h1 id="alpha">www.alpha.test</h1></body></html>\n' \
    > /var/www/alpha/index.html
browser_env=(env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 XDG_RUNTIME_DIR="$run_dir"
             DBUS_SESSION_BUS_ADDRESS=disabled:)
# (Headless firefox-esr waits without end in this namespace, whatever its
# settings: tests/platform/browsers_test.sh shows it the pages over the
# stores the program filled; here certutil tells what its profiles trust.)
chromium_shows_alpha() {
    local profile=$scratch/chromium-$RANDOM
    mkdir -p "$profile" && chown "$user:$user" "$profile"
    timeout 90 "${as_user[@]}" "${browser_env[@]}" chromium --headless --no-sandbox --disable-gpu \
        --disable-dev-shm-usage --user-data-dir="$profile" --dump-dom https://www.alpha.test/ \
        2>/dev/null | grep -q 'id="alpha"'
}
check "chromium, with the database the program made and filled, shows alpha's page" \
    chromium_shows_alpha

# A profile made after the click: the program never filled it.
mkdir -p "$firefox/p2.second"
printf '\n[Profile1]\nName=second\nIsRelative=1\nPath=p2.second\n' >> "$firefox/profiles.ini"
chown -R "$user:$user" "$firefox"
check "a profile the program was kept from filling does not trust the authority" \
    distrusts "$firefox/p2.second"
restore_window
xdotool key --clearmodifiers ctrl+h
check "Ctrl+H: a box" wait_for 30 box_shows
check "it names that profile, with what to do" \
    box_says "Firefox, profil « second » : le certificat local n'est pas reconnu ; fermez Firefox puis cliquez sur « Lancer Apache... »"
check "it is Erreur 1501" box_says "Erreur 1501"
check "and names nothing else" bash -c '! grep -q "default-esr\|Chromium" <<<"$(tail -n 1 "$1")"' sh "$boxes"
close_box

# The next click fills it.
launch
check "the next Lancer Apache... says only that Apache est lancé (no 1501)" told_in_a_box
check "and the new profile trusts the authority" \
    wait_for 20 trusts "$firefox/p2.second"

verdict no
summary
