#!/usr/bin/env bash
# HTTPS the clicks' way (Site=Oui and Https=Oui, as the menu's command seeds
# them), as an ordinary user: a site typed into the list, "Charger Hosts
# Windows", "Lancer Apache...", and with the same one authorisation the site
# answers https://www.alpha.test/ to curl without -k and to headless chromium
# with the ~/.pki/nssdb it made and filled, and the Firefox profile it found
# trusts the authority; a Firefox profile made after the click is filled by
# Ctrl+H itself, with no password. The authority vouches for the list's
# names only: a certificate signed with every key under the user's
# ~/.config/ormeau for a public name or a sibling of a listed one is refused
# by openssl, curl and chromium; a public name outside its limits brings a new
# authority, which serves the new site while the old one leaves every store.
# The issuer's key stays in the user's ~/.config/ormeau/ca; the root's is
# nowhere. HTTPS turned off takes the sites' files, the authority and
# mod_ssl away, with no dangling link in /etc/ssl/certs.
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
check "the issuer's key is the user's, mode 0600, in ~/.config/ormeau/ca" \
    test "$(stat -c "%U %a" "$ca/ormeau-ca-sites.key")" = "$user 600"
check "and the root's key is nowhere: no other key there" \
    test "$(find "$ca" -maxdepth 1 -name '*.key' | wc -l)" = 1
key_line=$(sed -n 2p "$ca/ormeau-ca-sites.key")
check "and the issuer's is nowhere else: not under /etc, /usr/local, /var" \
    bash -c '! grep -rqsF -- "$1" /etc /usr/local /var' sh "$key_line"
# nick_of CERTIFICATE: its common name, the authority's nickname in a store.
nick_of() { openssl x509 -in "$1" -noout -subject -nameopt utf8,sep_multiline | sed -n 's/^ *CN=//p'; }
nick=$(nick_of "$ca/ormeau-ca.pem")
check "the authority is named after the user and the machine, its own tag after" \
    grep -qE "^ORMEAU $user@$(hostname) [0-9a-f]{8}\$" <<<"$nick"
check "it is limited to the list's names by critical name constraints" \
    bash -c 'openssl x509 -in "$1" -noout -ext nameConstraints | grep -q "critical" &&
             openssl x509 -in "$1" -noout -ext nameConstraints | grep -q "DNS:alpha.test"' sh "$ca/ormeau-ca.pem"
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
    timeout "$(patience 300)" "${as_user[@]}" "${browser_env[@]}" chromium --headless --no-sandbox --disable-gpu \
        --disable-dev-shm-usage --user-data-dir="$profile" --dump-dom https://www.alpha.test/ \
        2>/dev/null | grep -q 'id="alpha"'
}
check "chromium, with the database the program made and filled, shows alpha's page" \
    chromium_shows_alpha

# A profile made after the click: Ctrl+H fills it itself, as the user, with
# no password.
mkdir -p "$firefox/p2.second"
printf '\n[Profile1]\nName=second\nIsRelative=1\nPath=p2.second\n' >> "$firefox/profiles.ini"
chown -R "$user:$user" "$firefox"
check "a profile made after the click does not trust the authority yet" \
    distrusts "$firefox/p2.second"
asked_before=$(asked)
restore_window
xdotool key --clearmodifiers ctrl+h
check "Ctrl+H: a box" wait_for 30 box_shows
check "it says that every place trusts the authority" \
    box_says "Le certificat local des sites est reconnu par le système et par chaque navigateur"
close_box
check "and the new profile trusts it, filled by Ctrl+H" trusts "$firefox/p2.second"
check "with no authorisation asked" test "$(asked)" = "$asked_before"

# --- 3. A name outside the limits: a new authority --------------------------

old_nick=$nick
cp "$ca/ormeau-ca.pem" "$scratch/old-ca.pem"
restore_window
type_entry 127.0.0.1 www.beta.fr
launch
check "the box says that Apache est lancé, with the new authority" told_in_a_box
if wait_for 40 says_secure www.beta.fr; then
    pass "a name outside the limits: curl https://www.beta.fr/ shows its page, verified"
else
    fail "a name outside the limits: curl https://www.beta.fr/ shows its page, verified"
    curl -sv --noproxy '*' --max-time 5 https://www.beta.fr/ 2>&1 | tail -8 | sed 's/^/    /'
    getent hosts www.beta.fr | sed 's/^/    /'
    openssl s_client -connect 127.0.0.1:443 -servername www.beta.fr -CApath /etc/ssl/certs \
        </dev/null 2>&1 | grep -E 'Verify|verify|depth' | sed 's/^/    /'
    ls -l /etc/ssl/certs | grep -i ormeau | sed 's/^/    /'
    sed 's/^/    /' "$app_log"
fi
check "alpha.test is still served over HTTPS" bash -c 'curl -s --noproxy "*" --max-time 5 https://www.alpha.test/ | grep -q "id=\"alpha\""'
check "with one more authorisation" test "$(asked)" = "$((asked_before + 1))"
nick=$(nick_of "$ca/ormeau-ca.pem")
check "by a new authority" test "$nick" != "$old_nick"
check "which the system's store holds, the old one no longer" \
    cmp -s "$ca/ormeau-ca.pem" "/usr/local/share/ca-certificates/ormeau-$uid.crt"
check "the old one verifies nothing against the system's store" \
    bash -c '! openssl verify -CApath /etc/ssl/certs "$1" >/dev/null 2>&1' sh "$scratch/old-ca.pem"
for db in "$firefox/p1.default-esr" "$firefox/p2.second" "$home/.pki/nssdb"; do
    check "${db#$home/} trusts the new authority" wait_for 20 trusts "$db"
    check "and holds the old one no more" \
        bash -c '! "$@" certutil -L -d "sql:$0" -n "$1" >/dev/null 2>&1' "$db" "$old_nick" "${as_user[@]}"
done
check "no dangling link in /etc/ssl/certs" test -z "$(find -L /etc/ssl/certs -type l)"
check "chromium shows alpha's page with the new authority" chromium_shows_alpha

# --- 4. The limit: every key the user's programs can read ---------------------

# rogue KEY CA NAME: a certificate for NAME signed with KEY (CA its certificate).
rogue() {
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=$3" \
        -keyout "$scratch/rogue.key" -out "$scratch/rogue.csr" 2>/dev/null
    printf 'subjectAltName=DNS:%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$3" \
        > "$scratch/rogue.ext"
    openssl x509 -req -in "$scratch/rogue.csr" -CA "$2" -CAkey "$1" -CAcreateserial -days 30 \
        -extfile "$scratch/rogue.ext" -out "$scratch/rogue.pem" 2>/dev/null
    cat "$scratch/rogue.pem" "$2" > "$scratch/rogue-chain.pem"
}
# served_rogue NAME: curl and chromium ask https://NAME:8443/ of openssl
# s_server, serving the rogue certificate with its chain; 0 when either takes it.
served_rogue() {
    mkdir -p "$scratch/rogue-www"
    printf '<html><body><h1 id="taken">taken</h1></body></html>\n' > "$scratch/rogue-www/index.html"
    (cd "$scratch/rogue-www" && exec openssl s_server -quiet -accept 127.0.0.1:8443 \
        -cert "$scratch/rogue.pem" -key "$scratch/rogue.key" -cert_chain "$2" -WWW) \
        >/dev/null 2>&1 &
    local server=$! took=1
    wait_for 10 bash -c 'exec 3<>/dev/tcp/127.0.0.1/8443' 2>/dev/null
    curl -s --noproxy '*' --max-time 5 --resolve "$1:8443:127.0.0.1" -o /dev/null "https://$1:8443/index.html" &&
        took=0
    if [ "${3:-}" = chromium ]; then
        local profile=$scratch/chromium-$RANDOM
        mkdir -p "$profile" && chown "$user:$user" "$profile"
        timeout "$(patience 300)" "${as_user[@]}" "${browser_env[@]}" chromium --headless --no-sandbox \
            --disable-gpu --disable-dev-shm-usage --user-data-dir="$profile" \
            --host-resolver-rules="MAP $1 127.0.0.1" --dump-dom "https://$1:8443/index.html" 2>/dev/null |
            grep -q 'id="taken"' && took=0
    fi
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    return $took
}
refused_when_served() { ! served_rogue "$@"; }
while read -r key; do
    cert=${key%.key}.pem
    for name in security.debian.org evil.beta.fr; do
        rogue "$key" "$cert" "$name"
        check "a certificate for $name signed with ${key#$home/} is refused by openssl" \
            bash -c '! openssl verify -CApath /etc/ssl/certs -untrusted "$1" "$2" >/dev/null 2>&1' \
            sh "$cert" "$scratch/rogue.pem"
        via=
        [ "$key" = "$ca/ormeau-ca-sites.key" ] && via=chromium
        check "and by curl${via:+ and chromium} served by a server" \
            refused_when_served "$name" "$cert" "$via"
    done
done < <(find "$home/.config/ormeau" -name '*.key')
check "every key was tried: the issuer's and each site's" \
    test "$(find "$home/.config/ormeau" -name '*.key' | wc -l)" -ge 3
# And a certificate for a listed name, made the same way with the issuer's
# key, is taken: the refusals above are the limits'.
rogue "$ca/ormeau-ca-sites.key" "$ca/ormeau-ca-sites.pem" www.beta.fr
check "while one for a listed name, made the same way, is taken by curl and chromium" \
    served_rogue www.beta.fr "$ca/ormeau-ca-sites.pem" chromium

# --- 5. HTTPS off, as the job's input says it --------------------------------

job_input=$build/tests/ormeau_job_input
"$job_input" https-off > "$scratch/https-off"
"$job_input" site /var/www webmaster '127.0.0.1 www.alpha.test' > "$scratch/site-in"
{ "$job_input" request https "$scratch/https-off"; "$job_input" request site "$scratch/site-in"; } \
    > "$scratch/off"
check "the helper turns HTTPS off" bash -c 'PKEXEC_UID=$1 "$2" < "$3"' sh "$uid" "$helper" "$scratch/off"
check "the sites' certificates are gone" test -z "$(ls /etc/apache2/ormeau-ssl/ 2>/dev/null | grep -E '\.(pem|key)$')"
check "the authority left the system's store" test ! -e "/usr/local/share/ca-certificates/ormeau-$uid.crt"
check "with no dangling link in /etc/ssl/certs" test -z "$(find -L /etc/ssl/certs -type l)"
check "mod_ssl, which the program enabled, is disabled again" test ! -e /etc/apache2/mods-enabled/ssl.load
check "port 443 answers no more" \
    bash -c '! curl -s --noproxy "*" --max-time 5 -k -o /dev/null https://www.alpha.test/'
check "http://www.alpha.test/ still answers" bash -c 'curl -s --noproxy "*" --max-time 5 http://www.alpha.test/ | grep -q "id=\"alpha\""'
check "apache2ctl configtest passes" /usr/sbin/apache2ctl configtest

verdict no
summary
