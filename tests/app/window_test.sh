#!/usr/bin/env bash
# A command of the command line while the window is open on the same list,
# on a private X server (Xvfb, xdotool), in a private mount namespace in which
# a temporary file stands in for /etc/hosts:
# 1. the window has no unsaved edits: what the command wrote is in the
#    window's list at once (its "Charger Hosts Windows" writes it);
# 2. the window has unsaved edits: the command is refused (Erreur 1604) and
#    changes nothing; the window's "✓ Enregistrer" then saves its edits with
#    the command's earlier entry, asking nothing; a command after the save
#    works again and shows in the window.
#
# Usage: window_test.sh <ormeau executable> <ormeau_control_places executable>
set -uo pipefail

. "$(dirname "$0")/../support/session.sh"

window_test_begin "$0" ormeau-commands-window "Xvfb xdotool xdpyinfo unshare mount" "$@"

finish() { namespace_finish; }

write_settings "$dir/hosts.ini"
printf '127.0.0.1 www.a.test\r\n' > "$dir/hosts.txt"
stand_in_hosts '# hosts file before the test\n'
namespace_xvfb
start_app "$dir" "$work/app.log" "$exe"
title='Gestion des hôtes pour Apache'
wait_for_window "$title" "$work/app.log"
window_origin "$win"
namespace_control_places

command_in_dir() { (cd "$dir" && "$exe" "$@") > "$work/out" 2>&1; }

# "Charger Hosts Windows" clicked until the system hosts file holds these
# bytes: the window's list, once it has read the list file again.
loads() {
    click_control loadHostsButton
    try_for 1 file_is "$fake" "$1" >/dev/null
}

# 1. Unmodified: the command's entry shows in the window.
command_in_dir ajoute 127.0.0.1 www.cmd.test
check "unmodified window: the command succeeds" test $? = 0
both='127.0.0.1 www.a.test\r\n127.0.0.1 www.cmd.test\r\n'
check "unmodified window: the command wrote the list" file_is "$dir/hosts.txt" "$both"
wait_for 20 loads "$both"
check "unmodified window: the window's list holds the command's entry" file_is "$fake" "$both"
check "unmodified window: still unmodified" test "$(xdotool getwindowname "$win")" = "$title"

# 2. Modified: an entry added in the window, not saved.
click_control addressEdit && xdotool type --delay 30 '127.0.0.1'
click_control nameEdit && xdotool type --delay 30 'www.window.test'
click_control addButton
modified() { [ "$(xdotool getwindowname "$win")" != "$title" ]; }
wait_for 10 modified
check "the window's title marks unsaved edits" modified
command_in_dir ajoute 10.0.0.2 www.cmd2.test
check "modified window: the command is refused (status 1)" test $? = 1
check "modified window: the command says Erreur 1604" grep -q "Erreur 1604" "$work/out"
check "modified window: the list file unchanged" file_is "$dir/hosts.txt" "$both"
command_in_dir liste
check "modified window: liste still works" grep -q "www.cmd.test" "$work/out"
click_control saveButton
three='127.0.0.1 www.a.test\r\n127.0.0.1 www.cmd.test\r\n127.0.0.1 www.window.test\r\n'
wait_for 10 file_is "$dir/hosts.txt" "$three" >/dev/null
check "✓ Enregistrer saves the window's edit beside the command's entry" \
    file_is "$dir/hosts.txt" "$three"
check "✓ Enregistrer asked nothing" no_box

# After the save, a command works and shows in the window again.
command_in_dir retire www.a.test
check "saved window: the command succeeds" test $? = 0
two='127.0.0.1 www.cmd.test\r\n127.0.0.1 www.window.test\r\n'
wait_for 20 loads "$two"
check "saved window: the window's list follows the command" file_is "$fake" "$two"
check "the window is still running" running

finish
