#!/usr/bin/env bash
# End-to-end test of the ORMEAU window, as a user meets it.
#
# Usage: e2e_test.sh <ormeau executable> <ormeau_control_places executable>
#
# Starts a private X server (Xvfb), then the program in a private mount
# namespace in which a temporary file stands in for /etc/hosts, and drives the
# window with real mouse clicks and keystrokes (xdotool): add an entry, save
# the list, load the list into the system hosts file and empty it, generate
# the VirtualHost directives onto the clipboard, quit. After each step it
# checks the files, the system resolver and the clipboard.
#
# The real /etc/hosts is never written: its checksum is compared before and
# after the run. Exits 77 (skipped) only when the machine cannot make a
# private mount namespace; a missing tool, which scripts/setup.sh test
# installs, is a failure.
set -uo pipefail

. "$(dirname "$0")/../support/session.sh"

# Is file $1 not empty, with every line, the last one too, ended by CR LF?
crlf_lines() {
    [ -s "$1" ] && [ "$(tail -c 1 -- "$1" | od -An -tx1 | tr -d ' ')" = 0a ] &&
        [ "$(grep -c $'\r$' -- "$1")" -eq "$(wc -l < "$1")" ]
}

# Outside: into the namespace; inside: the work directories.
window_test_begin "$0" ormeau-e2e "Xvfb xdotool xclip xdpyinfo getent unshare mount od cksum" "$@"

# --- Inside the private mount namespace -------------------------------------

finish() { namespace_finish; }

# The settings, the list of two entries, the stand-in system hosts file.
write_settings "$dir/hosts.ini"
cp "$dir/hosts.ini" "$work/ini-before"
old_list='127.0.0.1 localhost\r\n127.0.0.1 www.example.com\r\n'
printf "$old_list" > "$dir/hosts.txt"
fake_before='# hosts file before the test\n192.0.2.7 before.e2e.test\n'
stand_in_hosts "$fake_before"

# A private X server on a free display.
namespace_xvfb
pass "Xvfb runs on display $display"

start_app "$dir" "$work/app.log" "$exe"

# Is the program still running, with no message box showing?
idle() { running && ! box_shows; }

title='Gestion des hôtes pour Apache'
wait_for_window "$title" "$work/app.log"

window_origin "$win"  # and X, Y, WIDTH, HEIGHT
check "the window's client area is at (56,31), 689 x 466 pixels" \
    test "$X,$Y,$WIDTH,$HEIGHT" = "56,31,689,466"
check "start-up with Auto=Non leaves the system hosts file alone" file_is "$fake" "$fake_before"

namespace_control_places

# After a click, has the program reported a failure or died?
check_alive() {
    if idle; then return 0; fi
    fail "$1: the program is still running, with no failure message"
    cat "$work/app.log"
    finish
}

# 1. Add an entry from the two edit fields, then save the list.
click_control addressEdit && xdotool type --delay 30 '127.0.0.1'
click_control nameEdit && xdotool type --delay 30 'e2e.example.test'
click_control addButton
click_control saveButton
new_list='127.0.0.1 localhost\r\n127.0.0.1 www.example.com\r\n127.0.0.1 e2e.example.test\r\n'
wait_for 10 file_is "$dir/hosts.bak" "$old_list" >/dev/null
check_alive "+ Ajouter, ✓ Enregistrer"
check "✓ Enregistrer writes hosts.txt: the two entries, then 127.0.0.1 e2e.example.test" \
    file_is "$dir/hosts.txt" "$new_list"
check "✓ Enregistrer keeps the previous list in hosts.bak" file_is "$dir/hosts.bak" "$old_list"

# 2. Load the list into the system hosts file; the system resolves the name.
click_control loadHostsButton
wait_for 10 file_is "$fake" "$new_list" >/dev/null
check_alive "Charger Hosts Windows"
check "Charger Hosts Windows writes the three entries into /etc/hosts" file_is "$fake" "$new_list"
resolved=$(getent hosts e2e.example.test)
check "the system resolves e2e.example.test to 127.0.0.1 (got: ${resolved:-nothing})" \
    test "$(echo "$resolved" | awk '{ print $1 }')" = 127.0.0.1

# 3. Empty the system hosts file down to the default line.
click_control emptyHostsButton
wait_for 10 file_is "$fake" '127.0.0.1 localhost\r\n' >/dev/null
check_alive "Vider Hosts Windows"
check "Vider Hosts Windows leaves only the default line in /etc/hosts" \
    file_is "$fake" '127.0.0.1 localhost\r\n'
check "the system no longer resolves e2e.example.test" \
    bash -c '! getent hosts e2e.example.test >/dev/null'

# 4. Generate the VirtualHost directives onto the clipboard.
click_control generateButton
box=$(timeout "$(patience 120)" xdotool search --sync --onlyvisible --name '^ORMEAU$' 2>/dev/null | head -n 1)
if [ -n "$box" ]; then
    pass "Générer directives VirtualHost shows a message box"
else
    fail "Générer directives VirtualHost shows a message box"
fi
# The program owns the clipboard: read it while the box is still open.
timeout "$(patience 120)" xclip -selection clipboard -o > "$work/clipboard" 2>/dev/null
block() {  # block <address> <admin> <name> <directory>
    printf 'NameVirtualHost %s\r\n<VirtualHost %s>\r\n    ServerAdmin %s\r\n' "$1" "$1" "$2"
    printf '    ServerName %s\r\n    DocumentRoot "%s/"\r\n</VirtualHost>\r\n\r\n' "$3" "$4"
}
{
    block 127.0.0.1 webmaster@localhost localhost C:/www
    block 127.0.0.1 webmaster@example.com www.example.com C:/www/example
    block 127.0.0.1 e2e@example.test e2e.example.test C:/www/example/e2e
} > "$work/expected-clipboard"
check "the clipboard holds \"ServerName e2e.example.test\"" \
    grep -q $'^    ServerName e2e.example.test\r$' "$work/clipboard"
check "the clipboard holds \"NameVirtualHost 127.0.0.1\"" \
    grep -q $'^NameVirtualHost 127.0.0.1\r$' "$work/clipboard"
check "every clipboard line ends with CR LF" crlf_lines "$work/clipboard"
if cmp -s "$work/expected-clipboard" "$work/clipboard"; then
    pass "the clipboard holds one directive block per entry, exactly"
else
    fail "the clipboard holds one directive block per entry, exactly"
    diff <(cat -A "$work/expected-clipboard") <(cat -A "$work/clipboard") | head -20
fi
# Close the box with the Return key, pointer over it, as a user would.
if [ -n "$box" ]; then
    eval "$(xdotool getwindowgeometry --shell "$box")"
    xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT / 4))
    xdotool key --clearmodifiers Return
    if ! try_for 5 no_box; then
        xdotool key --window "$box" Return  # the pointer did not give it the focus
    fi
    check "Return closes the message box" \
        wait_for 10 no_box
fi
check_alive "Générer directives VirtualHost"

# 5. Load the list again, then quit: with Auto=Non, quitting leaves the
#    system hosts file as it is and writes the settings.
click_control loadHostsButton
wait_for 10 file_is "$fake" "$new_list" >/dev/null
check_alive "Charger Hosts Windows, again"
check "Charger Hosts Windows loads the list again" file_is "$fake" "$new_list"
click_control quitButton
if wait_for 20 stopped; then
    wait "$app_pid"
    code=$?
    app_pid=
    check "X Quitter ends the program (exit status $code)" test "$code" -eq 0
    [ "$code" -eq 0 ] || tail -n 40 "$work/app.log"
else
    fail "X Quitter ends the program"
fi
# The window changed no setting: every line stays as it was on disk.
check "hosts.ini is as it was, byte for byte: the window changed no setting" \
    cmp -s "$dir/hosts.ini" "$work/ini-before"
check "with Auto=Non, X Quitter leaves the system hosts file unchanged" file_is "$fake" "$new_list"
check "hosts.txt is unchanged by quitting" file_is "$dir/hosts.txt" "$new_list"

finish
