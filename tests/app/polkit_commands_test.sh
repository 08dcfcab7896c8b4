#!/usr/bin/env bash
# charge, vide and lance of the command line through the real helper, as an
# ordinary user, with the real pkexec, polkitd and system bus and Debian's
# apache2, in a private mount, PID and network namespace
# (tests/helper/polkit_namespace.sh): the block written and taken out, a
# refusal said with its number and nothing changed, and with the user's own
# password asked on the terminal by polkit's text agent that the command
# starts, once for the whole command (lance: the block, the site and the
# start in one job), the site then served by name.
#
# Usage: polkit_commands_test.sh <build directory>
set -uo pipefail
export LC_ALL=C

. "$(dirname "$0")/../support/session.sh"
. "$(dirname "$0")/../helper/polkit_namespace.sh"
polkit_tools+=(ip curl /usr/sbin/apache2 /usr/sbin/apache2ctl /usr/bin/python3)
polkit_private_network=yes
[ "${1:-}" = --inside ] || polkit_enter "$0" "${1:?usage: $0 <build directory>}"

# --- Inside the namespace ---------------------------------------------------

polkit_begin "$@"
cleanup() {
    /usr/sbin/apache2ctl stop >/dev/null 2>&1
    stop_bus
}
trap cleanup EXIT
mkdir -p -m 1777 /run/lock

dir=$scratch/home/ormeau-travail
mkdir -p "$dir"
printf '[General]\r\nFichier=hosts.txt\r\nDefaut=127.0.0.1 localhost\r\nBloc=Oui\r\n\r\n'`
      `'[Serveur]\r\nRoot=/var/www\r\nEmail=webmaster\r\nSite=Oui\r\nHttps=Non\r\n' > "$dir/hosts.ini"
printf '127.0.0.1 www.alpha.test\r\n127.0.0.1 www.beta.test\r\n' > "$dir/hosts.txt"
chown -R "$user:" "$dir"
install -m 755 "$(dirname "$0")/on_terminal.py" "$scratch/on_terminal.py"
out=$scratch/out
# as_user_command <command...>: ormeau in the list's directory as the user,
# with no terminal.
as_user_command() {
    (cd "$dir" && "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$scratch/home" \
        "$program" "$@") > "$out" 2>&1 < /dev/null
}
# on_terminal <command...>: the same on a terminal, the user typing the password.
on_terminal() {
    (cd "$dir" && "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$scratch/home" \
        /usr/bin/python3 "$scratch/on_terminal.py" mot-de-passe -- "$program" "$@") > "$out" 2>&1
}
# The terminal driver against a stand-in for polkit's text agent that, like
# it, writes its prompt, then turns the echo off with TCSAFLUSH (throwing
# away what was typed before) and reads; the stand-in flushes as soon as a
# line was typed after its prompt, so a password typed on the prompt alone
# is thrown away and the run hangs.
stand_in='
import os, select, termios
tty = os.open("/dev/tty", os.O_RDWR)
os.write(tty, b"Password: ")
select.select([tty], [], [], 0.5)
mode = termios.tcgetattr(tty)
quiet = list(mode)
quiet[3] &= ~termios.ECHO
termios.tcsetattr(tty, termios.TCSAFLUSH, quiet)
line = os.read(tty, 100)
termios.tcsetattr(tty, termios.TCSAFLUSH, mode)
os.write(tty, b"\nread: " + line)
'
/usr/bin/python3 "$scratch/on_terminal.py" mot-de-passe -- /usr/bin/python3 -c "$stand_in" > "$out" 2>&1
check "terminal driver: the password typed once the agent reads" \
    bash -c 'grep -q "^read: mot-de-passe" "$1" && grep -qx "prompts: 1" "$1"' sh "$out" ||
    sed 's/^/    /' "$out"

block=$'# ORMEAU : début des hôtes de la liste\n127.0.0.1 www.alpha.test\n127.0.0.1 www.beta.test\n# ORMEAU : fin\n'
hosts_is() { [ "$(cat /etc/hosts; echo x)" = "$1"x ]; }
page() { curl -s --noproxy '*' --max-time 5 "http://$1/"; }

verdict yes
as_user_command charge
check "charge through the helper: status 0" test $? = 0 || sed 's/^/    /' "$out"
check "charge: the block after the machine's lines" hosts_is "$original$block"
check "charge: quiet on success" test ! -s "$out"

verdict no
as_user_command vide
check "vide refused by polkit: status 1" test $? = 1
check "vide refused: Erreur 1102 said" grep -q "Erreur 1102" "$out" || sed 's/^/    /' "$out"
check "vide refused: /etc/hosts unchanged" hosts_is "$original$block"

verdict self
as_user_command vide
check "vide with no agent and no terminal: status 1" test $? = 1
check "vide with no agent and no terminal: Erreur 1103 said" grep -q "Erreur 1103" "$out"
check "vide with no agent and no terminal: /etc/hosts unchanged" hosts_is "$original$block"
on_terminal vide
check "vide with the password on the terminal: status 0" test $? = 0 || sed 's/^/    /' "$out"
check "vide: one password asked" grep -qx 'prompts: 1' "$out"
check "vide: the machine's lines alone" hosts_is "$original"

on_terminal lance
check "lance with the password on the terminal: status 0" test $? = 0 || sed 's/^/    /' "$out"
check "lance: one password for the block, the site and the start" grep -qx 'prompts: 1' "$out"
check "lance: the block written in the same job" hosts_is "$original$block"
check "lance: the site file written" grep -q "ServerName www.beta.test" /etc/apache2/sites-available/ormeau.conf
check "lance: the site served by name" bash -c 'curl -s --noproxy "*" --max-time 5 http://www.beta.test/ | grep -q www.beta.test'
as_user_command etat
check "etat after lance: status 0" test $? = 0 || sed 's/^/    /' "$out"
check "etat: the hosts file and the site hold the list" \
    bash -c 'grep -q "Fichier Host chargé" "$1" && grep -q "Site d.Apache à jour" "$1"' sh "$out"

# A list changed afterwards: the site is no longer the list's.
(cd "$dir" && "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$scratch/home" "$program" \
    ajoute 127.0.0.1 www.gamma.test)
as_user_command etat
check "etat after an add: status 1" test $? = 1
check "etat after an add: the site to be made again" grep -q "à refaire" "$out"

finish
