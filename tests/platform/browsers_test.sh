#!/usr/bin/env bash
# Real browsers over stores that the program filled: Debian's firefox-esr and
# chromium, headless, each with a fresh profile that the program found and
# filled, load a site whose certificate the local authority signed (served by
# openssl s_server on the loopback, with the issuer's certificate) and show
# its page; a profile made after the fill shows the certificate error until
# the program's check fills it itself. A certificate signed with the
# issuer's key (the one the user's programs can read) for a public name or a
# sibling of a listed one is refused by both, while one for a listed name is
# taken. The names resolve through each browser's own switch, so that no
# hosts file changes.
#   browsers_test.sh DRIVER
set -uo pipefail
. "$(dirname "$0")/../support/session.sh"
driver=$1
need_tools openssl certutil firefox-esr chromium convert

work=$(mktemp -d)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
home=$work/home
mkdir -p "$home/.mozilla/firefox/p1.default-esr" "$work/www"
printf '[Profile0]\nName=default-esr\nIsRelative=1\nPath=p1.default-esr\nDefault=1\n\n[General]\nVersion=2\n' \
    >"$home/.mozilla/firefox/profiles.ini"

check "the program fills the stores it finds, saying nothing" \
    test -z "$("$driver" fill "$home" www.alpha.test alpha.test www.alpha.fr)"
check "Chromium's missing database is made" test -f "$home/.pki/nssdb/cert9.db"
check "the site's certificate is made" "$driver" site "$home" "$work" www.alpha.test alpha.test

# A profile the program never saw: listed after the fill.
mkdir -p "$home/.mozilla/firefox/p2.second"
printf '\n[Profile1]\nName=second\nIsRelative=1\nPath=p2.second\n' >>"$home/.mozilla/firefox/profiles.ini"

printf '<html><body style="background:#00c800"><h1 id="alpha">alpha</h1></body></html>\n' \
    >"$work/www/index.html"
port=$((20000 + RANDOM % 20000))
# serve CERT KEY: openssl s_server with the certificate, its key and the
# issuer's certificate, on a new port.
serve() {
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    port=$((20000 + RANDOM % 20000))
    (cd "$work/www" && exec openssl s_server -quiet -accept "127.0.0.1:$port" \
        -cert "$1" -key "$2" -cert_chain "$work/chain.pem" -WWW >/dev/null 2>&1) &
    server=$!
    wait_for 10 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" 2>/dev/null
    url=https://${3:-www.alpha.test}:$port/index.html
}
serve "$work/site.pem" "$work/site.key"

# firefox_shows_alpha PROFILE [SECONDS]: Firefox's screenshot of the page is
# alpha's green. On a certificate error Firefox shows its error page and
# takes no screenshot: it is stopped after SECONDS.
firefox_shows_alpha() {
    local profile=$1 shot=$work/shot-$RANDOM.png pixel
    echo 'user_pref("network.dns.forceResolve", "127.0.0.1");' >"$profile/user.js"
    rm -f "$profile/cert_override.txt"
    HOME=$home timeout "$(patience "${2:-300}")" firefox-esr --headless --no-remote --profile "$profile" \
        --window-size 800,600 --screenshot "$shot" "$url" >/dev/null 2>&1
    [ -f "$shot" ] || return 1
    pixel=$(convert "$shot" -format '%[pixel:p{400,300}]' info:)
    [ "$pixel" = "srgba(0,200,0,1)" ] || [ "$pixel" = "srgb(0,200,0)" ]
}
firefox_refuses() { ! firefox_shows_alpha "$1" 20; }
# chromium_dom NAME: the page's DOM as Chromium loads it with the home's
# database (a fresh browser profile NAME); empty on a certificate error.
chromium_dom() {
    HOME=$home timeout "$(patience 300)" chromium --headless --no-sandbox --disable-gpu \
        --user-data-dir="$work/chromium-$1" --host-resolver-rules="MAP * 127.0.0.1" \
        --dump-dom "$url" 2>/dev/null
}
chromium_shows_alpha() { chromium_dom "$1" | grep -q 'id="alpha"'; }
chromium_refuses() { ! chromium_shows_alpha "$1"; }

check "Firefox, in the profile the program filled, shows alpha's page" \
    firefox_shows_alpha "$home/.mozilla/firefox/p1.default-esr"
check "Firefox, in the profile it was kept from filling, does not" \
    firefox_refuses "$home/.mozilla/firefox/p2.second"
check "Chromium, with the database the program made and filled, shows alpha's page" \
    chromium_shows_alpha a
mv "$home/.pki" "$work/pki-filled"
mkdir -p "$home/.pki/nssdb" && certutil -N -d "sql:$home/.pki/nssdb" --empty-password
check "Chromium, with a database the program did not fill, shows no page" chromium_refuses b

said=$("$driver" check "$home")
check "the check fills the profile and the database made since, saying nothing" test -z "$said"
check "Firefox, in the profile the check filled, shows alpha's page" \
    firefox_shows_alpha "$home/.mozilla/firefox/p2.second"
check "Chromium, with the database the check filled, shows alpha's page" chromium_shows_alpha c

# rogue NAME: a certificate for NAME signed with the issuer's key, which the
# user's programs can read, served.
rogue() {
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=$1" \
        -keyout "$work/rogue.key" -out "$work/rogue.csr" 2>/dev/null
    printf 'subjectAltName=DNS:%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$1" \
        >"$work/rogue.ext"
    openssl x509 -req -in "$work/rogue.csr" -CA "$work/chain.pem" \
        -CAkey "$home/.config/ormeau/ca/ormeau-ca-sites.key" -CAcreateserial -days 30 \
        -extfile "$work/rogue.ext" -out "$work/rogue.pem" 2>/dev/null
    serve "$work/rogue.pem" "$work/rogue.key" "$1"
}
rogue www.alpha.fr
check "a certificate for a listed name signed with the issuer's key: Firefox takes it" \
    firefox_shows_alpha "$home/.mozilla/firefox/p1.default-esr"
check "and Chromium" chromium_shows_alpha d
for name in security.debian.org evil.alpha.fr; do
    rogue "$name"
    check "for $name, outside the list: Firefox refuses it" \
        firefox_refuses "$home/.mozilla/firefox/p1.default-esr"
    check "and Chromium" chromium_refuses "e-$name"
    check "and curl, against the authority" \
        bash -c '! curl -s --cacert "$1" --resolve "$2:$3:127.0.0.1" -o /dev/null "$4"' sh \
        "$work/ca.pem" "$name" "$port" "$url"
done
summary
