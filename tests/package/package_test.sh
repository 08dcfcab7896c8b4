#!/usr/bin/env bash
# Installs the Debian package into a fresh, minimal Debian 12 root made by
# mmdebstrap (only apt in it), with apt and without recommended packages, so
# that the package's own dependencies must bring all it needs. Then, as an
# ordinary user, runs the menu's command (Qt's offscreen platform) and checks
# that the window comes up in its seeded working directory; then removes the
# package and checks that none of its files is left.
#
# Usage (as root): package_test.sh <ormeau_VERSION_ARCH.deb>
# Nothing of this machine is changed: the root is made in a temporary
# directory, and its mounts and processes live in private namespaces.
set -uo pipefail

deb=${1:?usage: $0 <package.deb>}
deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")
[ "$(id -u)" -eq 0 ] || { echo "FAIL: $0 needs root (mmdebstrap, chroot)"; exit 1; }
for tool in mmdebstrap unshare mount chroot; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh test installs it)"; exit 1; }
done

work=$(mktemp -d /tmp/ormeau-package.XXXXXX)
trap 'rm -rf -- "$work"' EXIT
root=$work/root

echo "making a minimal Debian 12 root"
if ! mmdebstrap --quiet --variant=apt bookworm "$root" >"$work/mmdebstrap.log" 2>&1; then
    cat "$work/mmdebstrap.log"
    echo "FAIL: mmdebstrap could not make a Debian 12 root"
    exit 1
fi
cp "$deb" "$root/tmp/"
# A local authority as a user's program makes it.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=ORMEAU alice@fresh" \
    -addext basicConstraints=critical,CA:TRUE,pathlen:0 -keyout "$work/ca.key" \
    -out "$root/tmp/ormeau-ca.pem" -days 30 2>/dev/null
# The system hosts file of a Debian installation, which mmdebstrap leaves out.
printf '127.0.0.1\tlocalhost\n127.0.1.1\tfresh.example\tfresh\n\n# IPv6\n::1     localhost ip6-localhost ip6-loopback\nff02::1 ip6-allnodes\nff02::2 ip6-allrouters\n' \
    > "$root/etc/hosts"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

# The steps inside the new root, as root there.
cat > "$root/tmp/inside.sh" <<'INSIDE'
#!/bin/bash
set -u
deb=/tmp/$1
passed=0
failed=0
pass() { printf 'PASS: %s\n' "$1"; passed=$((passed + 1)); }
fail() { printf 'FAIL: %s\n' "$1"; failed=$((failed + 1)); }
check() { local what=$1; shift; if "$@"; then pass "$what"; else fail "$what"; fi; }
finish() { echo "$passed passed, $failed failed"; [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]; exit $?; }
export DEBIAN_FRONTEND=noninteractive

apt-get update -qq >/dev/null
if apt-get install -y -qq --no-install-recommends "$deb" >/tmp/apt.log 2>&1; then
    pass "apt installs the package and its dependencies"
else
    tail -30 /tmp/apt.log
    fail "apt installs the package and its dependencies"
    finish
fi
dpkg-query -L ormeau | sort > /tmp/listed
check "/usr/bin/ormeau and /usr/bin/ormeau-session are installed" \
    test -x /usr/bin/ormeau -a -x /usr/bin/ormeau-session
check "the seeded settings are installed: /usr/share/ormeau/hosts.ini" \
    test -f /usr/share/ormeau/hosts.ini
check "the menu entry runs ormeau-session" \
    grep -qx 'Exec=ormeau-session' /usr/share/applications/*ormeau.desktop

useradd --create-home --shell /bin/bash alice
pid_file=/tmp/ormeau.pid
# The menu's command as alice, with her own environment; Qt offscreen.
setpriv --reuid=alice --regid=alice --init-groups env -i HOME=/home/alice USER=alice \
    PATH=/usr/local/bin:/usr/bin:/bin QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp/alice-run \
    sh -c 'mkdir -p -m 700 "$XDG_RUNTIME_DIR"; echo $$ > /tmp/ormeau.pid; exec ormeau-session' \
    >/tmp/ormeau.log 2>&1 &
launched=$!
# Until the session's script has handed over to the window's program, or
# ended; the limit only ends a run that hangs.
end=$((SECONDS + 120 * ${ORMEAU_TEST_PATIENCE:-1}))
until [ "$(readlink "/proc/$launched/exe")" = /usr/libexec/ormeau/ormeau-window ] ||
    ! kill -0 "$launched" 2>/dev/null || [ "$SECONDS" -ge "$end" ]; do
    sleep 0.1
done
state=$(sed 's/.*) //' "/proc/$launched/stat" 2>/dev/null | cut -d' ' -f1)
if [ -n "$state" ] && [ "$state" != Z ]; then
    pass "ormeau-session started as alice, the window is up"
else
    fail "ormeau-session started as alice, the window is up"
    cat /tmp/ormeau.log
fi
check "the program is ormeau's window, ormeau-window, in ~/.config/ormeau" \
    test "$(readlink "/proc/$launched/exe")" = /usr/libexec/ormeau/ormeau-window -a \
         "$(readlink "/proc/$launched/cwd")" = /home/alice/.config/ormeau
kill "$launched" 2>/dev/null
wait "$launched" 2>/dev/null
dir=/home/alice/.config/ormeau
check "~/.config/ormeau belongs to alice" test "$(stat -c %U "$dir")" = alice
# 20 lines, the last one without a line end.
check "it holds the seeded hosts.ini (20 lines, Editeur=xdg-open, Bloc=Oui, Auto=Non, Site=Oui, Https=Oui)" \
    bash -c '[ "$(wc -l < "$1/hosts.ini")" -eq 19 ] && grep -q "^Editeur=xdg-open" "$1/hosts.ini" &&
             grep -q "^Bloc=Oui" "$1/hosts.ini" && grep -q "^Auto=Non" "$1/hosts.ini" &&
             grep -q "^Site=Oui" "$1/hosts.ini" && grep -q "^Https=Oui" "$1/hosts.ini"' sh "$dir"
check "its server command is the packaged /usr/libexec/ormeau/ormeau-apache, executable" \
    bash -c 'tr -d "\r" < "$1/hosts.ini" | grep -qx "Apache=/usr/libexec/ormeau/ormeau-apache" &&
             [ -x /usr/libexec/ormeau/ormeau-apache ]' sh "$dir"
check "it holds an empty list: the machine's lines stay in /etc/hosts" test ! -s "$dir/hosts.txt"
grep -v 'XDG_RUNTIME_DIR\|propagateSizeHints' /tmp/ormeau.log > /tmp/ormeau.unexpected
check "the program wrote nothing on stderr" test ! -s /tmp/ormeau.unexpected ||
    cat /tmp/ormeau.unexpected

# The command line as alice, in the menu's directory from anywhere; its bash
# completion installed.
setpriv --reuid=alice --regid=alice --init-groups env -i HOME=/home/alice PATH=/usr/bin:/bin \
    sh -c 'cd / && ormeau ajoute 127.0.0.1 www.paquet.test && ormeau liste' > /tmp/ormeau.cli 2>&1
check "ormeau ajoute and liste as alice work on ~/.config/ormeau's list" \
    bash -c 'grep -q "^actif	127.0.0.1 www.paquet.test" /tmp/ormeau.cli &&
             grep -q "www.paquet.test" /home/alice/.config/ormeau/hosts.txt' ||
    cat /tmp/ormeau.cli
check "the bash completion is installed for ormeau" \
    bash -c '. /usr/share/bash-completion/completions/ormeau && complete -p ormeau >/dev/null'
setpriv --reuid=alice --regid=alice --init-groups env -i HOME=/home/alice PATH=/usr/bin:/bin \
    sh -c 'cd && ormeau retire www.paquet.test' > /tmp/ormeau.cli 2>&1
check "ormeau retire as alice: the list empty again" test ! -s "$dir/hosts.txt"

# The program's block, as a load writes it, with a line of another program
# after it; /etc/hosts with a mode of its own.
machine=$(cat /etc/hosts)$'\n'
printf '%s# ORMEAU : début des hôtes de la liste\n192.0.2.10 site.test\n# ORMEAU : fin\n10.8.0.1\tvpn.interne\n' \
    "$machine" > /etc/hosts
chmod 640 /etc/hosts
with_block=$(cat /etc/hosts; echo x)

# A user's local authority in the system's store and a site's certificate and
# key, as the helper puts them there.
mkdir -p /usr/local/share/ca-certificates /etc/apache2/ormeau-ssl
cp /tmp/ormeau-ca.pem /usr/local/share/ca-certificates/ormeau-1000.crt
update-ca-certificates >/dev/null 2>&1
check "the authority is in the system's store" test -e /etc/ssl/certs/ormeau-1000.pem
printf 'certificate\n' >/etc/apache2/ormeau-ssl/www.alpha.test.pem
printf 'key\n' >/etc/apache2/ormeau-ssl/www.alpha.test.key
# The program's Apache site as the site job leaves it: the marked file, its
# link, and a site of the administrator's beside them.
mkdir -p /etc/apache2/sites-available /etc/apache2/sites-enabled
printf '# ORMEAU : site écrit par le programme, toute modification à la main sera remplacée\r\n\r\n<VirtualHost *:80>\r\n</VirtualHost>\r\n' \
    > /etc/apache2/sites-available/ormeau.conf
ln -s ../sites-available/ormeau.conf /etc/apache2/sites-enabled/ormeau.conf
printf '<VirtualHost *:80>\n</VirtualHost>\n' > /etc/apache2/sites-available/admin.conf
ln -s ../sites-available/admin.conf /etc/apache2/sites-enabled/admin.conf

if apt-get remove -y -qq ormeau >/tmp/apt.log 2>&1; then
    pass "apt-get remove ormeau"
else
    tail -20 /tmp/apt.log
    fail "apt-get remove ormeau"
fi
left=()
while read -r path; do
    [ -e "$path" ] || [ -L "$path" ] || continue
    # Directories other packages share (/usr/share/icons/hicolor/48x48/apps, ...) stay.
    if [ -d "$path" ] && [ ! -L "$path" ] && [ -n "$(dpkg-query -S "$path" 2>/dev/null)" ]; then
        continue
    fi
    left+=("$path")
done < /tmp/listed
check "apt-get remove leaves no file of the package behind${left[*]:+ (left: ${left[*]})}" \
    test ${#left[@]} -eq 0
check "dpkg no longer knows the package's files" \
    bash -c '! dpkg-query -W -f="\${db:Status-Abbrev}" ormeau 2>/dev/null | grep -q "^ii"'
check "remove leaves the program's block in /etc/hosts" test "$(cat /etc/hosts; echo x)" = "$with_block"
check "remove leaves ~/.config/ormeau alone" test -f "$dir/hosts.ini" -a -f "$dir/hosts.txt"
check "remove leaves the authority and the sites' certificates" test -e /usr/local/share/ca-certificates/ormeau-1000.crt -a -e /etc/apache2/ormeau-ssl/www.alpha.test.key
check "remove leaves the program's Apache site and its link" \
    test -f /etc/apache2/sites-available/ormeau.conf -a -L /etc/apache2/sites-enabled/ormeau.conf

if apt-get purge -y -qq ormeau >/tmp/apt.log 2>&1; then
    pass "apt-get purge ormeau"
else
    tail -20 /tmp/apt.log
    fail "apt-get purge ormeau"
fi
check "purge takes the block out of /etc/hosts, every other line kept byte for byte" \
    test "$(cat /etc/hosts; echo x)" = "$machine"$'10.8.0.1\tvpn.interne\nx'
check "purge keeps /etc/hosts's owner and mode" test "$(stat -c '%U %a' /etc/hosts)" = "root 640"
check "getent finds the machine's own name after the purge" getent hosts fresh
check "purge leaves ~/.config/ormeau alone" test -f "$dir/hosts.ini" -a -f "$dir/hosts.txt"
check "purge takes the local authority out of the system's store" \
    test ! -e /usr/local/share/ca-certificates/ormeau-1000.crt -a ! -e /etc/ssl/certs/ormeau-1000.pem
check "and out of the bundle curl reads" bash -c '! grep -qF "$(sed -n 2p /tmp/ormeau-ca.pem)" /etc/ssl/certs/ca-certificates.crt'
check "purge removes the sites' certificates and keys" test ! -e /etc/apache2/ormeau-ssl
check "purge removes the program's marked Apache site" test ! -e /etc/apache2/sites-available/ormeau.conf
check "purge removes its link" test ! -L /etc/apache2/sites-enabled/ormeau.conf
check "purge says Apache should be reloaded" grep -q "rechargez Apache" /tmp/apt.log
check "purge leaves the administrator's site and its link" \
    test -f /etc/apache2/sites-available/admin.conf -a -L /etc/apache2/sites-enabled/admin.conf
finish
INSIDE

unshare --mount --pid --fork --kill-child bash -c '
    set -e
    root=$1
    mount --make-rprivate /
    mount --bind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/run"
    exec chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
        bash /tmp/inside.sh "$2"
' bash "$root" "$(basename "$deb")"
