#!/usr/bin/env bash
# Real browsers over stores that the program filled: Debian's firefox-esr and
# chromium, headless, each with a fresh profile that the program found and
# filled, load a site whose certificate the local authority signed (served by
# openssl s_server on the loopback) and show its page; a profile it was kept
# from filling (made after the fill) shows the certificate error, and the
# program's check names it. The names resolve through each browser's own
# switch, so that no hosts file changes.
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
    test -z "$("$driver" fill "$home")"
check "Chromium's missing database is made" test -f "$home/.pki/nssdb/cert9.db"
check "the site's certificate is made" "$driver" site "$home" "$work" www.alpha.test alpha.test

# A profile the program never saw: listed after the fill.
mkdir -p "$home/.mozilla/firefox/p2.second"
printf '\n[Profile1]\nName=second\nIsRelative=1\nPath=p2.second\n' >>"$home/.mozilla/firefox/profiles.ini"

printf '<html><body style="background:#00c800"><h1 id="alpha">alpha</h1></body></html>\n' \
    >"$work/www/index.html"
port=$((20000 + RANDOM % 20000))
(cd "$work/www" && exec openssl s_server -quiet -accept "127.0.0.1:$port" \
    -cert "$work/site.pem" -key "$work/site.key" -WWW >/dev/null 2>&1) &
server=$!
wait_for 10 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" 2>/dev/null
url=https://www.alpha.test:$port/index.html

# firefox_shows_alpha PROFILE [SECONDS]: Firefox's screenshot of the page is
# alpha's green. On a certificate error Firefox shows its error page and
# takes no screenshot: it is stopped after SECONDS.
firefox_shows_alpha() {
    local profile=$1 shot=$work/shot-$RANDOM.png pixel
    echo 'user_pref("network.dns.forceResolve", "127.0.0.1");' >"$profile/user.js"
    HOME=$home timeout "${2:-90}" firefox-esr --headless --no-remote --profile "$profile" \
        --window-size 800,600 --screenshot "$shot" "$url" >/dev/null 2>&1
    [ -f "$shot" ] || return 1
    pixel=$(convert "$shot" -format '%[pixel:p{400,300}]' info:)
    [ "$pixel" = "srgba(0,200,0,1)" ] || [ "$pixel" = "srgb(0,200,0)" ]
}
firefox_refuses() { ! firefox_shows_alpha "$1" 20; }
# chromium_dom NAME: the page's DOM as Chromium loads it with the home's
# database (a fresh browser profile NAME); empty on a certificate error.
chromium_dom() {
    HOME=$home timeout 90 chromium --headless --no-sandbox --disable-gpu \
        --user-data-dir="$work/chromium-$1" --host-resolver-rules="MAP www.alpha.test 127.0.0.1" \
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
check "the check names the profile it could not fill, with what to do" \
    grep -qxF "Firefox, profil « second » : le certificat local n'est pas reconnu ; fermez Firefox puis cliquez sur « Lancer Apache... »" <<<"$said"
check "and Chromium's database" \
    grep -qxF "Chromium : le certificat local n'est pas reconnu ; fermez Chromium puis cliquez sur « Lancer Apache... »" <<<"$said"
check "and nothing else" test "$(wc -l <<<"$said")" -eq 2
summary
