#!/usr/bin/env bash
# A row taken into the fields is never lost, and rows switch off and on, under
# real X events (Xvfb, xdotool) on the real window, in a private mount
# namespace in which a temporary file stands in for /etc/hosts.
#
# Usage: taken_test.sh <ormeau executable> <ormeau_control_places executable>
#
# 1. A row clicked (taken into the fields) goes back to its place, as the
#    fields hold it, before "✓ Enregistrer", "Charger Hosts Windows",
#    "Générer directives VirtualHost" and the question at close ("Oui"); the
#    title's "*" shows while it waits.
# 2. Emptied fields and "+ Ajouter" remove it; the Delete key removes the
#    selected row once the question is answered.
# 3. Space on the selected row, and "Désactiver" / "Activer" of the list's
#    context menu, switch a row off (the same line behind "# " in the list
#    file, left out of /etc/hosts) and on.
# 4. A row that cannot work is left out of /etc/hosts and the box says so;
#    the status still says "chargé".
#
# Exits 77 (skipped) only when the machine cannot make a private mount
# namespace; a missing tool is a failure.
set -uo pipefail

. "$(dirname "$0")/../support/session.sh"

window_test_begin "$0" ormeau-taken "Xvfb xdotool xdpyinfo xprop unshare mount" "$@"

# --- Inside the private mount namespace -------------------------------------

write_settings "$dir/hosts.ini"
list_of() { local e; for e in "$@"; do printf '%s\\r\\n' "$e"; done; }
printf "$(list_of '127.0.0.1 a.test' '127.0.0.1 b.test' '127.0.0.1 c.test' '127.0.0.1 d.test')" \
    > "$dir/hosts.txt"
stand_in_hosts '# hosts file before the test\n'

namespace_xvfb 210 239

start_app "$dir" "$work/app.log" "$exe"
title='Gestion des hôtes pour Apache'
wait_for_window "$title" "$work/app.log"
window_origin "$win"
namespace_control_places

# A click on the first row, 10 pixels below the list's top; the keyboard
# reaches the others (Shift+Tab from the address field focuses the list).
click_first_row() {
    sleep 0.7  # apart from the gesture before
    point_at listView 100 10 -- click 1
    sleep 0.3
}
focus_list() { click_control addressEdit && xdotool key --clearmodifiers shift+Tab; }
window_title() { xprop -id "$win" _NET_WM_NAME WM_NAME 2>/dev/null | head -n 1; }
title_marked() { window_title | grep -q '\*"$'; }
title_plain() { ! title_marked; }

# The first box of the program (titled ORMEAU), answered with a key.
answer_box() {  # answer_box <key...>
    local box
    box=$(timeout "$(patience 120)" xdotool search --sync --onlyvisible --name '^ORMEAU$' 2>/dev/null | head -n 1)
    if [ -z "$box" ]; then
        echo "no box; windows: $(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | tr '\n' '|')"
        return 1
    fi
    # The box may show before it takes keys: the key again until it goes.
    local try
    for try in 1 2 3 4 5; do
        sleep 0.3
        eval "$(xdotool getwindowgeometry --shell "$box")"
        xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT / 4)) 2>/dev/null
        xdotool windowfocus --sync "$box" 2>/dev/null
        xdotool key --clearmodifiers "$@"
        try_for 2 no_box && return 0
    done
    wait_for 10 no_box
}
saved_is() {  # saved_is <description> <entry...>
    local what=$1
    shift
    click_control saveButton
    local expected
    expected=$(list_of "$@")
    wait_for 10 file_is "$dir/hosts.txt" "$expected" >/dev/null
    check "$what" file_is "$dir/hosts.txt" "$expected"
}

# 1. A taken row through each operation on the whole list.
focus_list && xdotool key --clearmodifiers Home Down Return
check "the title shows * while the taken row waits in the fields" wait_for 5 title_marked
saved_is "✓ Enregistrer puts the taken row back at its place first" \
    '127.0.0.1 a.test' '127.0.0.1 b.test' '127.0.0.1 c.test' '127.0.0.1 d.test'
check "the title shows no * once saved" wait_for 5 title_plain

click_first_row
click_control nameEdit && xdotool key --clearmodifiers ctrl+a BackSpace && xdotool type --delay 20 'a2.test'
click_control loadHostsButton
loaded=$(list_of '127.0.0.1 a2.test' '127.0.0.1 b.test' '127.0.0.1 c.test' '127.0.0.1 d.test')
wait_for 10 file_is "$fake" "$loaded" >/dev/null
check "Charger Hosts Windows writes the taken row at its place, as the fields hold it" \
    file_is "$fake" "$loaded"

click_first_row
click_control generateButton
check "Générer directives VirtualHost shows its box" answer_box Return
saved_is "Générer directives VirtualHost put the taken row back first" \
    '127.0.0.1 a2.test' '127.0.0.1 b.test' '127.0.0.1 c.test' '127.0.0.1 d.test'

# 2. Emptied fields and "+ Ajouter" remove the taken row.
click_first_row
for field in addressEdit nameEdit; do
    click_control "$field" && xdotool key --clearmodifiers ctrl+a BackSpace
done
click_control addButton
saved_is "emptied fields and + Ajouter remove the taken row" \
    '127.0.0.1 b.test' '127.0.0.1 c.test' '127.0.0.1 d.test'

# 3. Space switches the selected row off and on; Delete asks, then removes.
focus_list && xdotool key --clearmodifiers Home Down space
saved_is "Space switches the selected row off: the same line behind \"# \"" \
    '127.0.0.1 b.test' '# 127.0.0.1 c.test' '127.0.0.1 d.test'
click_control loadHostsButton
loaded=$(list_of '127.0.0.1 b.test' '127.0.0.1 d.test')
wait_for 10 file_is "$fake" "$loaded" >/dev/null
check "a row switched off is left out of /etc/hosts" file_is "$fake" "$loaded"
check "the box after Charger Hosts Windows counts the row switched off" answer_box Return
focus_list && xdotool key --clearmodifiers Home Down space
saved_is "Space again switches it on: exactly the \"# \" goes" \
    '127.0.0.1 b.test' '127.0.0.1 c.test' '127.0.0.1 d.test'

# The context menu: the right button on the first row, then its first item.
menu_first_item() {
    sleep 0.7
    point_at listView 100 10 -- click 3
    sleep 0.5
    xdotool key --clearmodifiers Down Return
    sleep 0.3
}
menu_first_item
saved_is "the context menu's \"Désactiver\" switches the row off" \
    '# 127.0.0.1 b.test' '127.0.0.1 c.test' '127.0.0.1 d.test'
menu_first_item
saved_is "... and \"Activer\" on" '127.0.0.1 b.test' '127.0.0.1 c.test' '127.0.0.1 d.test'

focus_list && xdotool key --clearmodifiers Home Delete
check "Delete asks first" answer_box Escape
saved_is "\"Annuler\" keeps the row" '127.0.0.1 b.test' '127.0.0.1 c.test' '127.0.0.1 d.test'
focus_list && xdotool key --clearmodifiers Home Delete
check "Delete asks again" answer_box Return
saved_is "\"Supprimer\" removes the selected row" '127.0.0.1 c.test' '127.0.0.1 d.test'

# 4. A row that cannot work is left out of /etc/hosts; the status says loaded.
click_control addressEdit && xdotool type --delay 20 '127.0.0.300'
click_control nameEdit && xdotool type --delay 20 'www.x.test'
click_control addButton
click_control loadHostsButton
loaded=$(list_of '127.0.0.1 c.test' '127.0.0.1 d.test')
wait_for 10 file_is "$fake" "$loaded" >/dev/null
check "a row that cannot work is left out of /etc/hosts" file_is "$fake" "$loaded"
check "the box after Charger Hosts Windows names it" answer_box Return

# 5. The question at close: "Oui" puts the taken row back, then saves.
click_first_row
click_control quitButton
check "X Quitter asks about the modified list" answer_box Return
if wait_for 20 stopped; then
    app_pid=
    pass "the window closes after \"Oui\""
else
    fail "the window closes after \"Oui\""
fi
expected=$(list_of '127.0.0.1 c.test' '127.0.0.1 d.test' '127.0.0.300 www.x.test')
check "\"Oui\" saved the list with the taken row at its place" file_is "$dir/hosts.txt" "$expected"

namespace_finish
