#!/usr/bin/env bash
# Tests of the menu's command, packaging/ormeau-session: the working directory
# it makes and seeds, and its bad inputs. The launcher runs from a temporary
# bin directory beside a stand-in ormeau that records where it was started;
# a temporary file stands in for the system hosts file.
#
# Usage: launcher_test.sh <ormeau-session> <hosts.ini.debian>
set -uo pipefail

launcher=${1:?usage: $0 <ormeau-session> <hosts.ini.debian>}
seeded=${2:?usage: $0 <ormeau-session> <hosts.ini.debian>}
. "$(dirname "$0")/../support/session.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/ormeau-launcher.XXXXXX")
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf -- "$work"' EXIT
mkdir -p "$work/bin" "$work/share/ormeau"
cp "$launcher" "$work/bin/ormeau-session"
cp "$seeded" "$work/share/ormeau/hosts.ini"
chmod 755 "$work" "$work/bin" "$work/bin/ormeau-session"
cat > "$work/bin/ormeau" <<'STAND_IN'
#!/bin/sh
pwd > "$ORMEAU_TEST_RECORD"
STAND_IN
chmod 755 "$work/bin/ormeau"
printf '127.0.0.1\tlocalhost\n127.0.1.1\tmachine.example\tmachine\n\n# IPv6\n::1     localhost ip6-localhost ip6-loopback\r\nff02::1 ip6-allnodes\n' \
    > "$work/system-hosts"
chmod 644 "$work/system-hosts"
cp "$work/system-hosts" "$work/system-hosts.first"

# run <home> [VAR=value...]: the launcher as the menu starts it (from the bin
# directory $bin, by default $work/bin), its status in $status, its standard
# error in $work/stderr.
run() {
    local home=$1
    shift
    rm -f "$work/record"
    env -i PATH=/usr/bin:/bin HOME="$home" ORMEAU_SYSTEM_HOSTS="$work/system-hosts" \
        ORMEAU_TEST_RECORD="$work/record" "$@" "${bin:-$work/bin}/ormeau-session" 2>"$work/stderr"
    status=$?
}
same() { cmp -s "$1" "$2" || { echo "    $2 holds:"; od -c "$2" | head -20; return 1; }; }
started_in() { [ -f "$work/record" ] && [ "$(cat "$work/record")" = "$1" ]; }
said() { grep -q -- "$1" "$work/stderr" || { echo "    stderr:"; sed 's/^/    /' "$work/stderr"; return 1; }; }

ini='[General]\r\nFichier=hosts.txt\r\nDefaut=127.0.0.1 localhost\r\nEditeur=xdg-open\r\nBloc=Oui\r\n\r\n'`
    `'[Serveur]\r\nApache='"$(cd "$work" && pwd -P)"'/libexec/ormeau/ormeau-apache\r\nConf=/etc/apache2/apache2.conf\r\nRoot=/var/www\r\n'`
    `'Email=webmaster\r\nAuto=Non\r\nSite=Oui\r\nHttps=Oui\r\n\r\n[Proxy]\r\nProxy=\r\nremProxy=\r\nIconeProxy=\r\nProxyAuto=Non'
printf "$ini" > "$work/expected.ini"
: > "$work/expected.txt"

# 1. First start: ~/.config/ormeau is made and seeded, the program runs there.
home=$work/home1
mkdir -p "$home"
run "$home"
dir=$home/.config/ormeau
check "first start: exit status 0 (got $status)" test "$status" -eq 0
check "first start: the program runs in ~/.config/ormeau" started_in "$dir"
check "hosts.ini is the Debian settings in block mode with the site over HTTPS, 20 lines, CR LF, none after the last" same "$work/expected.ini" "$dir/hosts.ini"
check "hosts.txt starts empty: the machine's lines stay outside the block" same "$work/expected.txt" "$dir/hosts.txt"
check "the system hosts file is not touched by the seeding" same "$work/system-hosts.first" "$work/system-hosts"
check "nothing else is left in the directory" test "$(ls -A "$dir" | tr '\n' ' ')" = "hosts.ini hosts.txt "

# 2. Later starts never overwrite the user's files, even when the system hosts
#    file has changed.
printf 'mine\r\n' > "$dir/hosts.ini"
printf '10.0.0.1 mine\r\n' > "$dir/hosts.txt"
printf '192.0.2.9 other\n' > "$work/system-hosts.new"
cp "$work/system-hosts.new" "$work/system-hosts"
run "$home"
check "second start: exit status 0" test "$status" -eq 0
check "an existing hosts.ini is kept" same <(printf 'mine\r\n') "$dir/hosts.ini"
check "an existing list is kept" same <(printf '10.0.0.1 mine\r\n') "$dir/hosts.txt"
cp "$work/system-hosts.first" "$work/system-hosts"

# A directory the earlier version seeded (whole-file settings, the machine's
# lines in the list) keeps both as they are.
home=$work/home-earlier
mkdir -p "$home/.config/ormeau"
earlier_ini='[General]\r\nFichier=hosts.txt\r\nDefaut=127.0.0.1 localhost\r\nEditeur=xdg-open\r\n\r\n[Serveur]\r\nAuto=Non'
earlier_txt='127.0.0.1\tlocalhost\r\n127.0.1.1\tmachine\r\n'
printf "$earlier_ini" > "$home/.config/ormeau/hosts.ini"
printf "$earlier_txt" > "$home/.config/ormeau/hosts.txt"
run "$home"
check "an earlier version's hosts.ini is kept, without Bloc" \
    same <(printf "$earlier_ini") "$home/.config/ormeau/hosts.ini"
check "an earlier version's list is kept, the machine's lines in it" \
    same <(printf "$earlier_txt") "$home/.config/ormeau/hosts.txt"
home=$work/home1

# 3. Only one of the two there: the other is seeded, the one there kept.
rm "$dir/hosts.txt"
run "$home"
check "a missing list is seeded beside a kept hosts.ini" same "$work/expected.txt" "$dir/hosts.txt"
check "... and hosts.ini is kept" same <(printf 'mine\r\n') "$dir/hosts.ini"
rm "$dir/hosts.ini"
ln -s nowhere "$dir/hosts.ini"
run "$home"
check "a hosts.ini that is a dangling symbolic link is left as it is" \
    test "$(readlink "$dir/hosts.ini")" = nowhere

# 4. XDG_CONFIG_HOME, when absolute, is the base; a relative one is ignored.
home=$work/home2
mkdir -p "$home"
run "$home" XDG_CONFIG_HOME="$work/xdg"
check "XDG_CONFIG_HOME=/abs: the program runs in \$XDG_CONFIG_HOME/ormeau" started_in "$work/xdg/ormeau"
check "... seeded there" same "$work/expected.ini" "$work/xdg/ormeau/hosts.ini"
run "$home" XDG_CONFIG_HOME=relative
check "a relative XDG_CONFIG_HOME is ignored: ~/.config/ormeau" started_in "$home/.config/ormeau"

# No system hosts file at all: the list starts empty.
home=$work/home6
mkdir -p "$home"
rm "$work/system-hosts"
run "$home"
check "no system hosts file: an empty list is seeded" \
    test "$status" -eq 0 -a -f "$home/.config/ormeau/hosts.txt" -a ! -s "$home/.config/ormeau/hosts.txt"
cp "$work/system-hosts.first" "$work/system-hosts"

# 5. ~/.config/ormeau is a file: said in French, the file kept, no start.
home=$work/home3
mkdir -p "$home/.config"
printf 'keep me\n' > "$home/.config/ormeau"
run "$home"
check "config dir is a file: exit status 1 (got $status)" test "$status" -eq 1
check "... the program is not started" test ! -e "$work/record"
check "... the message says it is not a folder, in French" said "n'est pas un dossier"
check "... the message names the path" said "$home/.config/ormeau"
check "... the file is kept" same <(printf 'keep me\n') "$home/.config/ormeau"

# 6. Not writable: a directory the user cannot write, and a base in which it
#    cannot be made. Root writes anything, so as root the launcher runs as
#    nobody.
as=()
if [ "$(id -u)" -eq 0 ]; then
    as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
run_as() {
    local home=$1
    shift
    rm -f "$work/record"
    "${as[@]}" env -i PATH=/usr/bin:/bin HOME="$home" ORMEAU_SYSTEM_HOSTS="$work/system-hosts" \
        ORMEAU_TEST_RECORD="$work/record" "$work/bin/ormeau-session" 2>"$work/stderr"
    status=$?
}
home=$work/home4
mkdir -p "$home/.config/ormeau"
printf 'old\r\n' > "$home/.config/ormeau/hosts.txt"
chmod 755 "$home" "$home/.config"
chmod 555 "$home/.config/ormeau"
chmod 644 "$home/.config/ormeau/hosts.txt"
[ "$(id -u)" -eq 0 ] && chown -R root:root "$home"
run_as "$home"
check "config dir not writable: exit status 1 (got $status)" test "$status" -eq 1
check "... the message says it cannot be written, in French" said "n'est pas accessible en écriture"
check "... nothing is added to it" test "$(ls -A "$home/.config/ormeau")" = hosts.txt
check "... the list is kept" same <(printf 'old\r\n') "$home/.config/ormeau/hosts.txt"
home=$work/home5
mkdir -p "$home/.config"
chmod 555 "$home/.config"
run_as "$home"
check "config dir cannot be made: exit status 1 (got $status)" test "$status" -eq 1
check "... the message says it cannot be made, in French" said "Impossible de créer le dossier"

# 7. A run killed while it seeds leaves its temporary files (a file being
#    written, or the second link of a file seeded); the next start removes
#    those whose process is gone, and leaves alone those of a seeding that
#    still runs.
home=$work/home7
dir=$home/.config/ormeau
mkdir -p "$dir"
sh -c 'exit 0' & gone=$!
wait "$gone"
kill -0 "$gone" 2>/dev/null && gone=999999999  # taken again meanwhile: none runs that high
printf '[Gener' > "$dir/.hosts.ini.nouveau.$gone"
printf '127.0.0.1 a\r\n' > "$dir/.hosts.txt.nouveau.$gone"
printf 'en cours' > "$dir/.hosts.txt.nouveau.$$"  # this shell runs
run "$home"
check "after a killed seeding: exit status 0 (got $status)" test "$status" -eq 0
check "... both files are seeded" test -s "$dir/hosts.ini" -a -f "$dir/hosts.txt"
check "... the dead run's temporaries are gone, a running one's kept" \
    test "$(ls -A "$dir" | tr '\n' ' ')" = ".hosts.txt.nouveau.$$ hosts.ini hosts.txt "

# 8. A seeding that fails half-way (the disk full after hosts.ini) is said,
#    and takes back what it seeded. A file system of four inodes (in a
#    private mount namespace; tmpfs counts each link) holds the directory
#    and hosts.ini alone.
home=$work/home8
mkdir -p "$home/.config"
if [ "$(id -u)" -eq 0 ] && unshare --mount true 2>/dev/null; then
    unshare --mount sh -c 'mount --make-rprivate / && mount -t tmpfs -o nr_inodes=4 tmpfs "$1" &&
        env -i PATH=/usr/bin:/bin HOME="$2" ORMEAU_TEST_RECORD="$3" "$4" 2>"$5"
        status=$?; ls -A "$1/ormeau" > "$6"; exit $status' sh \
        "$home/.config" "$home" "$work/record" "$work/bin/ormeau-session" "$work/stderr" "$work/left"
    status=$?
    check "a disk full while seeding: exit status 1 (got $status)" test "$status" -eq 1
    check "... said, in French" said "disque plein"
    check "... nothing seeded is left, hosts.ini included" test ! -s "$work/left"
else
    echo "SKIP: a disk full while seeding needs root and a private mount namespace"
fi

# 9. The seeded settings come from share/ormeau beside the bin directory,
#    whatever its path holds; without them nothing is seeded or started.
odd="$work/a %s & \\ dir"
mkdir -p "$odd/bin" "$odd/share/ormeau"
cp "$work/bin/ormeau-session" "$work/bin/ormeau" "$odd/bin/"
cp "$seeded" "$odd/share/ormeau/hosts.ini"
home=$work/home9
mkdir -p "$home"
bin=$odd/bin run "$home"
check "a bin directory with %, & and \\ in its path: exit status 0 (got $status)" test "$status" -eq 0
check "... Apache= names ormeau-apache beside it" \
    bash -c 'tr -d "\r" < "$1" | grep -qxF "Apache=$2/libexec/ormeau/ormeau-apache"' sh \
    "$home/.config/ormeau/hosts.ini" "$(cd "$odd" && pwd -P)"
rm "$odd/share/ormeau/hosts.ini"
home=$work/home10
mkdir -p "$home"
bin=$odd/bin run "$home"
check "no share/ormeau/hosts.ini: exit status 1 (got $status)" test "$status" -eq 1
check "... said, in French, with its path" said "Impossible de lire les réglages de départ"
check "... the program is not started" test ! -e "$work/record"
check "... nothing is seeded" test -z "$(ls -A "$home/.config/ormeau")"

summary
