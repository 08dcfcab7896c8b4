#!/usr/bin/env bash
# After "Lancer Apache...", each site is asked for its page as a browser asks
# it, and the window names each that does not answer with its own page, with
# why and what to do; a Root change that would move a served site asks
# first, and Non changes nothing.
#
# Usage: site_probe_test.sh <build directory> [<box log library>]
#
# As site_journey_test.sh: a private namespace, the real pkexec and polkitd,
# a test user, Debian's apache2 with its stock configuration on the
# namespace's own loopback interface. The sites' folders are real folders
# of the test user's, each broken in its own way.
set -uo pipefail
export LC_ALL=C

. "$(dirname "$0")/../support/session.sh"
. "$(dirname "$0")/../helper/polkit_namespace.sh"
polkit_tools+=(Xvfb xdotool xdpyinfo ip curl /usr/sbin/apache2 /usr/sbin/apache2ctl cmp usermod)
polkit_private_network=yes
[ "${1:-}" = --inside ] || polkit_enter "$0" "${1:?usage: $0 <build directory> [<box log library>]}" \
    "${2:-}"

# --- Inside the namespace ---------------------------------------------------

polkit_begin "$@"
. "$(dirname "$0")/journey_session.sh"
journey_begin
[ -n "$box_log" ] || die "the box log library is needed to read the boxes"

# The test user reads Apache's error log as a member of adm does.
usermod -aG adm "$user"

# The sites' folders under a Root of the user's, each broken in its own way:
#   www.ok.test        its own page
#   api.closed.test    $sites/closed/api, below a folder without the search right
#   www.noindex.test   a folder with no index.html, where indexes are off
#   www.other.test     an administrator's site of the same name answers first
sites=/var/ormeau-sites
mkdir -p "$sites" && chown "$user:" "$sites" && chmod 755 "$sites"
"${as_user[@]}" mkdir -p "$sites/closed/api" "$sites/noindex"
"${as_user[@]}" sh -c "echo fermé > '$sites/closed/api/index.html'; chmod 700 '$sites/closed'"
# (A <DirectoryMatch>, which Apache applies after every <Directory> block:
# the program's own block for each site's folder, inside the site's, would
# otherwise turn indexes back on.)
printf '<DirectoryMatch "^%s/noindex/">\n    Options -Indexes\n</DirectoryMatch>\n' "$sites" \
    > /etc/apache2/sites-enabled/zz-noindex.conf
mkdir -p /var/www/other && echo "la page de l'administrateur" > /var/www/other/index.html
printf '<VirtualHost *:80>\nServerName www.other.test\nDocumentRoot /var/www/other\n</VirtualHost>\n' \
    > /etc/apache2/sites-enabled/000-other.conf

# hosts.ini as the menu's command seeds it, with Root the user's folder.
mkdir -p "$work"
sed -e "s|^Root=.*|Root=$sites|" -e 's/$/\r/' "$prefix/share/ormeau/hosts.ini" > "$work/hosts.ini"
# and the names that shared one folder under the directives' rule, each
# served from a folder of its own.
shared=(app.test app.localhost www.blog.test wp.blog.test api.projet.test projet.test)
{
    printf '127.0.0.1 www.ok.test\r\n127.0.0.1 api.closed.test\r\n127.0.0.1 www.noindex.test\r\n127.0.0.1 www.other.test\r\n'
    printf '127.0.0.1 %s\r\n' "${shared[@]}"
} > "$work/hosts.txt"
chown -R "$user:" "$home/.config"

verdict yes
journey_start_window

# --- 1. Each site that does not answer is named, with its reason -------------

last_box_has() { tail -n 1 "$boxes" 2>/dev/null | grep -qF "$1"; }
launch
check "first, a question offers to open the user's folder to Apache alone" \
    wait_for 60 last_box_has "Apache n'a pas le droit de traverser ce dossier : $sites/closed Le lui donner"
xdotool key --clearmodifiers Escape
check "Non: a box names the sites that do not answer" wait_for 30 last_box_has "Erreur 1320"
check "Erreur 1320 : Apache est lancé, mais des sites ne répondent pas" \
    box_says "Erreur 1320 : Apache est lancé, mais des sites ne répondent pas avec leur page"
while IFS='|' read -r what said; do
    check "$what" box_says "$said"
done <<TABLE
a folder without the search right: named with both fixes|http://api.closed.test/ : 403 Interdit : Apache (www-data) n'a pas le droit de traverser le dossier $sites/closed ; donnez-le-lui : chmod o+x $sites/closed (ou, pour Apache seul, setfacl -m u:www-data:x $sites/closed
Apache's own line for that request|Apache : [
Apache's own line says search permissions|AH00035
a folder without index.html, indexes off|http://www.noindex.test/ : 403 Interdit : $sites/noindex n'a pas de page d'accueil (index.html)
a name another site's page answers|http://www.other.test/ : une autre page que $sites/other/index.html répond à sa place
TABLE
check "the site that answers is not named" bash -c "! tail -n 1 '$boxes' | grep -q 'www.ok.test/ :'"
check "it answers with its own page" says_site www.ok.test
for name in "${shared[@]}"; do
    check "$name, which shared a folder before, answers with its own page" says_site "$name"
    check "$name is not named in the box" bash -c "! tail -n 1 '$boxes' | grep -qF 'http://$name/ :'"
done
check "app.localhost's folder is its own" test -f "$sites/app.localhost/index.html"
check "the window is not minimised: it shows over the window" window_shows
check "Return closes the box" close_box
restore_window

# --- 2. Oui opens the folder to Apache alone -----------------------------------

launch
check "the question again" \
    wait_for 60 last_box_has "Apache n'a pas le droit de traverser ce dossier : $sites/closed"
xdotool key --clearmodifiers Return
check "Oui: the box that follows no longer names api.closed.test" \
    wait_for 30 bash -c "tail -n 1 '$boxes' | grep -q 'Erreur 1320' && ! tail -n 1 '$boxes' | grep -qF 'api.closed.test/ :'"
check "api.closed.test answers with its page" bash -c "curl -s --noproxy '*' --max-time 5 http://api.closed.test/ | grep -q fermé"
check "the others still may not cross the folder" test "$(( $(stat -c %a "$sites/closed") % 10 ))" = 0
check "Apache's user may" setpriv --reuid=www-data --regid=www-data --clear-groups test -x "$sites/closed"
check "Return closes the box" close_box
restore_window

# --- 3. Mended, every site answers and nothing more is said ---------------------

"${as_user[@]}" sh -c "echo vide > '$sites/noindex/index.html'"
rm /etc/apache2/sites-enabled/000-other.conf
boxes_before=$(wc -l < "$boxes")
launch
check "mended: the sites are served" wait_for 30 says_site www.other.test
check "mended: the one box says Apache est lancé" told_in_a_box
sleep 3.5
check "mended: no other box" test "$(wc -l < "$boxes")" = "$((boxes_before + 1))"
restore_window

# --- 4. A Root change that moves served sites asks first ------------------------

stop_process "$app_pid"
wait_for 10 stopped
mkdir -p /var/ormeau-elsewhere && chown "$user:" /var/ormeau-elsewhere
sed -i "s|^Root=.*|Root=/var/ormeau-elsewhere\r|" "$work/hosts.ini"
cp "$conf" "$scratch/conf.before"

journey_start_window
launch
check "the question shows" wait_for 30 box_shows
check "it lists what moves from where to where" \
    box_says "www.ok.test : $sites/ok → /var/ormeau-elsewhere/ok"
xdotool key --clearmodifiers Escape
check "Non closes it" wait_for 5 no_box
check "Non: the site file is as it was" cmp -s "$scratch/conf.before" "$conf"
check "Non: no folder made under the new Root" test -z "$(ls -A /var/ormeau-elsewhere)"
check "Non: the site still answers from its folder" says_site www.ok.test

finish
