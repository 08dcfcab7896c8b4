#!/usr/bin/env bash
# The rows with a mistake under a real pointer: xdotool's events on a private
# X server (Xvfb), the program in a private mount namespace in which a
# temporary file stands in for /etc/hosts. The pointer rests over a red row
# and the tooltip that the X server shows says what is wrong (its first
# line; the last one says whether the row is written); taking rows
# with real clicks brings the next mistakes up, with their row numbers of the
# moment.
#
# Usage: row_tooltip_test.sh <ormeau executable> <ormeau_control_places executable>
#
# Exits 77 (skipped) only when the machine cannot make a private mount
# namespace; a missing tool is a failure.
set -uo pipefail

. "$(dirname "$0")/../support/session.sh"

# Outside: into the namespace; inside: the work directories.
window_test_begin "$0" ormeau-tooltip "Xvfb xdotool xdpyinfo unshare mount" "$@"

# --- Inside the private mount namespace -------------------------------------

write_settings "$dir/hosts.ini"
printf '127.0.0.300 x.test\r\n127.0.0.1 www.eps.test/\r\n127.0.0.1 a.test\r\n127.0.0.1 A.test\r\n' \
    > "$dir/hosts.txt"
stand_in_hosts '# hosts file before the test\n'

namespace_xvfb

start_app "$dir" "$work/app.log" "$exe"
title='Gestion des hôtes pour Apache'
wait_for_window "$title" "$work/app.log"
window_origin "$win"
namespace_control_places

read -r list_left list_top_in _ _ <<< "${control_place[listView]}"
list_x=$((origin_x + list_left + 100))
list_top=$((origin_y + list_top_in))
# A place of the window away from the list, where no tooltip shows.
away() { point_at serverStrip 20 10; }
tooltip_shows() { [ -n "$(windows_named "$1")" ]; }

# hover <y offset in the list> <title pattern>: rests the pointer there and
# waits for the tooltip window bearing that text.
hover() {
    away
    wait_for 3 bash -c '! xdotool search --onlyvisible --name "$1" >/dev/null 2>&1' sh "$2"
    xdotool mousemove --sync "$list_x" $((list_top + $1))
    "${3:-wait_for}" 5 tooltip_shows "$2"
}

# Tooltips show over the active window: a click into the address field
# makes it so (no window manager runs here).
click_control addressEdit
sleep 0.3
check "resting over the first row shows \"Adresse IP invalide\"" \
    hover 10 '^Adresse IP invalide.Ne peut pas marcher.*'

# A click takes the row; the pointer then rests over the next mistake.
away
sleep 0.7
xdotool mousemove --sync "$list_x" $((list_top + 10)) click 1
sleep 0.7
check "then over www.eps.test/: \"Nom de site invalide : « / » n'est pas permis\"" \
    hover 10 "^Nom de site invalide : .+ / .+ n'est pas permis.Ne peut pas marcher.*"

# Emptied fields give the entry taken nothing back at the next take: it
# leaves the list.
for field in addressEdit nameEdit; do
    click_control "$field" && xdotool key --clearmodifiers ctrl+a BackSpace
done
away
sleep 0.7
xdotool mousemove --sync "$list_x" $((list_top + 10)) click 1
sleep 0.7
# The second row, A.test, repeats the first: one row height down.
found=
for y in $(seq 18 3 45); do
    # A place that is not the row's: its tooltip is tried for a while only.
    if hover "$y" "^Nom d.+j.+ pr.+sent .+ la ligne 1.Douteuse.*" try_for; then
        found=$y
        break
    fi
done
check "over A.test, now the second row: \"Nom déjà présent à la ligne 1\"" test -n "$found"
check "the valid first row shows no tooltip" \
    bash -c '! xdotool mousemove --sync "$1" "$2" sleep 1.5 search --onlyvisible --name "ligne|invalide" >/dev/null 2>&1' \
    sh "$list_x" $((list_top + 10))

check "the program is still running" running
namespace_finish
