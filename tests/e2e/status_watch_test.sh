#!/usr/bin/env bash
# The status picture ("Fichier Host chargé" / "Fichier Host vide") of the
# ORMEAU window on a private X server (Xvfb), while other programs change
# /etc/hosts: the program in a private mount namespace in which a temporary
# file stands in for /etc/hosts, its pixels read off the screen.
#
# Usage: status_watch_test.sh <ormeau executable> <ormeau_control_places executable>
#
# - Whole-file mode: a system hosts file written from the list shows
#   "chargé"; a line added by another program shows "vide" within a second,
#   the list written back (with LF line ends) "chargé" again; a click on a row
#   and "+ Ajouter" change it at once.
# - Block mode (Bloc=Oui): lines that another program adds outside the block
#   leave "chargé"; a change inside the block, or a damaged block, shows
#   "vide" within a second.
#
# Exits 77 (skipped) only when the machine cannot make a private mount
# namespace; a missing tool is a failure.
set -uo pipefail

. "$(dirname "$0")/../support/session.sh"

# Outside: into the namespace; inside: the work directories.
window_test_begin "$0" ormeau-status "Xvfb xdotool xdpyinfo import unshare mount" "$@"

# --- Inside the private mount namespace -------------------------------------

finish() { namespace_finish; }

stand_in_hosts ''
namespace_xvfb
title='Gestion des hôtes pour Apache'

# status_is <chargé|vide>: does the status picture show that word's colour
# (its green, 0 156 0, or its pure red)?
status_is() {
    local colour pixels left top width height
    [ "$1" = chargé ] && colour='#009C00' || colour='#FF0000'
    read -r left top width height <<< "${control_place[statusPicture]}"
    pixels=$(import -display "$display" -window root \
        -crop "${width}x${height}+$((origin_x + left))+$((origin_y + top))" \
        +repage -depth 8 txt:- 2>/dev/null | grep -c "$colour")
    [ "${pixels:-0}" -gt 20 ]
}

# check_status <description> <chargé|vide>: the picture shows it within a
# second.
check_status() {
    if wait_for 30 status_is "$2"; then pass "$1"; else fail "$1"; fi
}

# run_app <Bloc value>: starts the program on the list of $dir and finds its
# window.
run_app() {
    write_settings "$dir/hosts.ini"
    printf 'Bloc=%s\r\n' "$1" >> "$dir/hosts.ini"
    start_app "$dir" "$work/app.log" "$exe"
    wait_for_window "$title" "$work/app.log"
    window_origin "$win"
    sleep 0.5  # painted
}

namespace_control_places

# --- Whole-file mode ----------------------------------------------------------

printf '127.0.0.1 a.test\r\n127.0.0.1 b.test\r\n' > "$dir/hosts.txt"
printf '127.0.0.1 a.test\r\n127.0.0.1 b.test\r\n' > /etc/hosts
run_app Non
check_status "a system hosts file written from the list shows chargé at start-up" chargé
printf '10.8.0.1\tvpn.example\n' >> /etc/hosts
check_status "a line added by another program shows vide within a second" vide
printf '127.0.0.1 a.test\n127.0.0.1 b.test\n' > /etc/hosts
check_status "the list written back by another program, with LF, shows chargé within a second" chargé
point_at listView 100 10 -- click 1
check_status "a click on a row takes an entry out: vide" vide
click_control addButton
check_status "+ Ajouter puts it back at the end, another order: still vide" vide
click_control loadHostsButton
check_status "Charger Hosts Windows shows chargé" chargé
check "the program is still running" running
stop_process "$app_pid"
app_pid=

# --- Block mode ---------------------------------------------------------------

start='# ORMEAU : début des hôtes de la liste'
end='# ORMEAU : fin'
machine='127.0.0.1\tlocalhost\n127.0.1.1\tvm\n\n::1     localhost ip6-localhost ip6-loopback\n'
printf '127.0.0.1 a.test\r\n127.0.0.1 b.test\r\n' > "$dir/hosts.txt"
printf "$machine%s\n127.0.0.1 a.test\n127.0.0.1 b.test\n%s\n" "$start" "$end" > /etc/hosts
run_app Oui
check_status "block mode: a block holding the list shows chargé at start-up" chargé
printf '172.17.0.2\tdocker.example\n' >> /etc/hosts
sleep 1
check_status "block mode: a line added outside the block leaves chargé" chargé
printf "$machine%s\n127.0.0.1 a.test\n%s\n" "$start" "$end" > /etc/hosts
check_status "block mode: an entry taken out of the block by another program shows vide" vide
printf "$machine%s\n127.0.0.1 a.test\n127.0.0.1 b.test\n%s\n" "$start" "$end" > /etc/hosts
check_status "block mode: the block whole again shows chargé" chargé
printf "$machine%s\n127.0.0.1 a.test\n127.0.0.1 b.test\n" "$start" > /etc/hosts
check_status "block mode: a start mark without an end shows vide" vide
check "the program is still running" running
finish
