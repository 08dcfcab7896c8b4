#!/usr/bin/env bash
# The package's purge script (packaging/postrm) over the /etc/hosts files a
# machine really has: the block after Debian's lines, a symbolic link, a file
# that held only the block, CR LF lines, a last line without its end, lines
# after the block, a damaged block. Runs in a private mount namespace in
# which a temporary directory stands over /etc.
#
# Usage: postrm_test.sh <postrm>
#
# Exits 77 (skipped) only where no private mount namespace can be made.
set -uo pipefail

. "$(dirname "$0")/../support/session.sh"

if [ "${1:-}" != --in-namespace ]; then
    postrm=$(readlink -f "$1")
    need_tools unshare mount awk
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/etc" "$work/local-ca"
    # What the tools need of /etc: awk is an alternative.
    cp -a /etc/alternatives "$work/etc/"
    exec_in_mount_namespace \
        'mount --bind "$1/etc" /etc && mount --bind "$1/local-ca" /usr/local/share/ca-certificates' \
        "$work" bash "$0" --in-namespace "$postrm"
fi

postrm=$2
passed=0 failed=0
start='# ORMEAU : début des hôtes de la liste'
end='# ORMEAU : fin'
debian=$'127.0.0.1\tlocalhost\n127.0.1.1\tdebian\n\n# The following lines are desirable for IPv6 capable hosts\n::1     localhost ip6-localhost ip6-loopback\nff02::1 ip6-allnodes\nff02::2 ip6-allrouters\n'
block=$start$'\n192.0.2.10 site-un.test\n# ORMEAU : fin de la liste\n'$end$'\n'
loopback=$'127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n'

# purge_gives <description> <content before> <content after> [<mode>]:
# /etc/hosts holds the first content, postrm runs (purge, unless a mode is
# given), and the file holds the second.
purge_gives() {
    rm -f /etc/hosts
    printf '%s' "$2" > /etc/hosts
    chmod 0644 /etc/hosts
    sh "$postrm" "${4:-purge}"
    check "$1" file_is /etc/hosts "${3//%/%%}"
}

purge_gives "the block after Debian's lines goes, the rest stays byte for byte" \
    "$debian$block" "$debian"
purge_gives "lines after the block stay, and a last line without its end stays so" \
    "$debian$block"$'10.8.0.1\tvpn.interne\n# outil' "$debian"$'10.8.0.1\tvpn.interne\n# outil'
purge_gives "CR LF lines keep their CR" \
    $'127.0.0.1 localhost\r\n'"${block//$'\n'/$'\r\n'}"$'::1 localhost\r\n' \
    $'127.0.0.1 localhost\r\n::1 localhost\r\n'
purge_gives "a file that held only the block keeps localhost" "$block" "$loopback"
purge_gives "comments alone keep localhost, after them" $'# hôtes\n'"$block" $'# hôtes\n'"$loopback"
purge_gives "comments alone and no final line end: localhost on lines of its own" \
    "$block# fin" "# fin"$'\n'"$loopback"
purge_gives "machine lines only after the block are kept, no localhost added" \
    "$block$debian" "$debian"
purge_gives "a damaged block is left as it is" "$debian$start"$'\n192.0.2.10 a.test\n' \
    "$debian$start"$'\n192.0.2.10 a.test\n'
purge_gives "remove leaves the block" "$debian$block" "$debian$block" remove

# A symbolic link: the file it leads to is written, the link stays.
mkdir -p /etc/reseau
printf '%s' "$debian$block" > /etc/reseau/hosts
chmod 0640 /etc/reseau/hosts
rm -f /etc/hosts
ln -s reseau/hosts /etc/hosts
sh "$postrm" purge
check "a symbolic link at /etc/hosts stays a link" test -L /etc/hosts
check "the file it leads to loses the block" file_is /etc/reseau/hosts "$debian"
check "the file it leads to keeps its mode" test "$(stat -c %a /etc/reseau/hosts)" = 640
check "no temporary file is left" \
    test -z "$(find /etc -maxdepth 2 -name '*.ormeau.*' -print -quit)"

# The users' authorities leave the system's store with their links in
# /etc/ssl/certs, none left dangling; another authority's stay.
mkdir -p /etc/ssl/certs
# A configuration that names the distribution's authorities, as every
# machine's does: update-ca-certificates then clears nothing itself.
# (and links them already).
first=$(ls /usr/share/ca-certificates/mozilla | head -n 1)
echo "mozilla/$first" > /etc/ca-certificates.conf
ln -s "/usr/share/ca-certificates/mozilla/$first" "/etc/ssl/certs/${first%.crt}.pem"
store=/usr/local/share/ca-certificates
# (Its own configuration: the machine's /etc/ssl/openssl.cnf is not in the
# namespace's /etc.)
printf '[req]\ndistinguished_name=dn\n[dn]\n' > /etc/ormeau-test-openssl.cnf
for name in ormeau-1000 custom-ca; do
    openssl req -x509 -config /etc/ormeau-test-openssl.cnf -newkey ec \
        -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout /dev/null \
        -subj "/CN=$name" -days 30 -out "$store/$name.crt" 2>/dev/null
    ln -s "$store/$name.crt" "/etc/ssl/certs/$name.pem"
    ln -s "$name.pem" "/etc/ssl/certs/$(openssl x509 -in "$store/$name.crt" -noout -subject_hash).0"
done
sh "$postrm" purge
check "the user's authority leaves the system's store" test ! -e "$store/ormeau-1000.crt"
check "no link is left dangling in /etc/ssl/certs" test -z "$(find -L /etc/ssl/certs -type l)"
check "another authority's file and links stay" \
    bash -c 'test -f "$1/custom-ca.crt" && test -L /etc/ssl/certs/custom-ca.pem &&
             test "$(find /etc/ssl/certs -lname custom-ca.pem | wc -l)" = 1' sh "$store"

# The modules the program enabled for HTTPS are disabled again, and only
# those; with another site speaking of SSLEngine they stay.
setup_apache() {
    rm -rf /etc/apache2
    mkdir -p /etc/apache2/mods-available /etc/apache2/mods-enabled /etc/apache2/ormeau-ssl \
        /etc/apache2/sites-enabled
    for m in ssl socache_shmcb mime; do
        touch "/etc/apache2/mods-available/$m.load"
        ln -s "../mods-available/$m.load" "/etc/apache2/mods-enabled/$m.load"
    done
    printf 'ssl\nsocache_shmcb\n' > /etc/apache2/ormeau-ssl/modules
    # The root side's record of the sites it checked.
    printf 'www.alpha.test 0 1:2:3 4:5:6\n' > /etc/apache2/ormeau-ssl/.checked
    echo cert > /etc/apache2/ormeau-ssl/www.alpha.test.pem
}
setup_apache
sh "$postrm" purge
check "the program's modules are disabled again" \
    test ! -e /etc/apache2/mods-enabled/ssl.load -a ! -e /etc/apache2/mods-enabled/socache_shmcb.load
check "the others stay" test -L /etc/apache2/mods-enabled/mime.load
check "and the program's directory is gone" test ! -e /etc/apache2/ormeau-ssl
setup_apache
printf '<VirtualHost *:443>\n  SSLEngine on\n</VirtualHost>\n' > /etc/apache2/sites-enabled/default-ssl.conf
sh "$postrm" purge
check "with another site speaking of SSLEngine, mod_ssl stays" test -L /etc/apache2/mods-enabled/ssl.load
rm -rf /etc/apache2

# The program's Apache site: its own file goes with its link and the sites'
# certificates; a file of the administrator's stays, and so do the
# certificates it may name, so that Apache still starts.
mark='# ORMEAU : site écrit par le programme, toute modification à la main sera remplacée'
# purge_site <description> <first bytes of the site file> <kept: yes or no>
purge_site() {
    mkdir -p /etc/apache2/sites-available /etc/apache2/sites-enabled /etc/apache2/ormeau-ssl
    printf '%s' "$2" > /etc/apache2/sites-available/ormeau.conf
    ln -sfn ../sites-available/ormeau.conf /etc/apache2/sites-enabled/ormeau.conf
    printf 'c\n' > /etc/apache2/ormeau-ssl/www.alpha.test.pem
    printf 'k\n' > /etc/apache2/ormeau-ssl/www.alpha.test.key
    sh "$postrm" purge > /dev/null
    if [ "$3" = yes ]; then
        check "$1: the site file stays byte for byte" \
            file_is /etc/apache2/sites-available/ormeau.conf "${2//%/%%}"
        check "$1: the certificates it may name stay" \
            test -f /etc/apache2/ormeau-ssl/www.alpha.test.pem -a \
            -f /etc/apache2/ormeau-ssl/www.alpha.test.key
    else
        check "$1: the site file goes" test ! -e /etc/apache2/sites-available/ormeau.conf
        check "$1: its link goes" test ! -L /etc/apache2/sites-enabled/ormeau.conf
        check "$1: the certificates go" test ! -e /etc/apache2/ormeau-ssl
    fi
    rm -rf /etc/apache2
}
purge_site "the program's own site file" "$mark"$'\r\n\r\n<VirtualHost *:80>\r\n' no
purge_site "an empty site file a first write left" "" no
purge_site "a site file cut inside its mark" "${mark:0:20}" no
purge_site "a site file cut right after its mark" "$mark"$'\r' no
purge_site "a hand-made file whose first line only begins with the mark" \
    "$mark"$' et la suite\n<VirtualHost *:80>\n' yes
purge_site "a hand-made file whose mark is followed by a lone CR" \
    "$mark"$'\rà la main\n' yes
purge_site "an administrator's own file" $'<VirtualHost *:80>\n</VirtualHost>\n' yes

summary
