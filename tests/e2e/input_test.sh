#!/usr/bin/env bash
# The list and the edit fields of the ORMEAU window under a real mouse, a real
# keyboard and a real paste: xdotool's events on a private X server (Xvfb),
# the program in a private mount namespace in which a temporary file stands
# in for /etc/hosts.
#
# Usage: input_test.sh <ormeau executable> <ormeau_control_places executable>
#
# - A double-click on the first row, its clicks 50 to 400 ms apart, takes
#   that row only (the row that moves up under the pointer stays).
# - With the list focused, the arrow keys only move the selection; Return
#   takes the selected row (Space switches it off and on: taken_test.sh).
# - A text of two lines pasted into the name field gives an entry of one
#   line: the system hosts file gains no second line, and the system resolver
#   does not know the name of the second line.
#
# Exits 77 (skipped) only when the machine cannot make a private mount
# namespace; a missing tool is a failure.
set -uo pipefail

. "$(dirname "$0")/../support/session.sh"

# Outside: into the namespace; inside: the work directories.
window_test_begin "$0" ormeau-input "Xvfb xdotool xclip xdpyinfo getent unshare mount od" "$@"

# --- Inside the private mount namespace -------------------------------------

finish() { namespace_finish; }
xclip_pid=
cleanup() {
    stop_process "$xclip_pid"
    session_cleanup
}
trap cleanup EXIT

write_settings "$dir/hosts.ini"
# The list: a.test to j.test, in order.
entries=(a b c d e f g h i j)
list_of() { local e; for e in "$@"; do printf '127.0.0.1 %s.test\\r\\n' "$e"; done; }
printf "$(list_of "${entries[@]}")" > "$dir/hosts.txt"
stand_in_hosts '# hosts file before the test\n'

namespace_xvfb

start_app "$dir" "$work/app.log" "$exe"
title='Gestion des hôtes pour Apache'
wait_for_window "$title" "$work/app.log"
window_origin "$win"
namespace_control_places

# The pointer over the list's first row: 10 pixels below the list's top.
point_first_row() { point_at listView 100 10; }

# Adds the entry in the fields, saves, and checks hosts.txt against the
# entries named after the description.
save_and_check() {  # save_and_check <description> <entry...>
    local what=$1
    shift
    click_control addButton
    click_control saveButton
    local expected
    expected=$(list_of "$@")
    wait_for 10 file_is "$dir/hosts.txt" "$expected" >/dev/null
    check "$what" file_is "$dir/hosts.txt" "$expected"
    entries=("$@")
}

# 1. Double-clicks on the first row, the two clicks 50 to 400 ms apart
#    (press to press); each takes the first row only, which "+ Ajouter" then
#    puts back at the end.
for apart in 50 150 300 400; do
    sleep 0.7  # apart from the gesture before
    point_first_row
    # One xdotool run, so that no process start stretches the gaps.
    xdotool mousedown 1 sleep 0.02 mouseup 1 sleep "$(printf '0.%03d' $((apart - 20)))" \
        mousedown 1 sleep 0.02 mouseup 1
    sleep 0.3
    taken=${entries[0]}
    save_and_check "a double-click, clicks $apart ms apart, takes the first row ($taken.test) only" \
        "${entries[@]:1}" "$taken"
done

# Two single clicks, far apart, take two rows: the second take puts the first
# one back at its place first.
sleep 0.7
point_first_row && xdotool click 1
sleep 0.7
point_first_row && xdotool click 1
sleep 0.3
first=${entries[0]}
second=${entries[1]}
save_and_check "two clicks far apart take two rows; the first goes back to its place, the second comes back at the end" \
    "$first" "${entries[@]:2}" "$second"
entries=("${entries[@]}")

# 2. The keyboard: Shift+Tab from the address field focuses the list; Home
#    selects the first row, the arrows move, Return takes.
for key in Return; do
    click_control addressEdit
    xdotool key --clearmodifiers shift+Tab Home Down Down Down Up
    sleep 0.2
    xdotool key --clearmodifiers "$key"
    sleep 0.2
    taken=${entries[2]}
    save_and_check "$key takes the selected row ($taken.test); the arrow keys take nothing" \
        "${entries[@]:0:2}" "${entries[@]:3}" "$taken"
done

# 3. A text of two lines pasted into the name field.
click_control addressEdit && xdotool type --delay 20 '127.0.0.1'
click_control nameEdit
printf 'x.test\n6.6.6.6 bank.example\n' | xclip -selection clipboard -quiet >/dev/null 2>&1 &
xclip_pid=$!
wait_for 5 sh -c 'xclip -selection clipboard -o | grep -q bank.example'
xdotool key --clearmodifiers ctrl+v
click_control addButton
click_control loadHostsButton
loaded="$(list_of "${entries[@]}")127.0.0.1 x.test\\r\\n"
wait_for 10 file_is "$fake" "$loaded" >/dev/null
# The clipboard is served until the paste it was for has shown its effect.
stop_process "$xclip_pid"
xclip_pid=
check "a pasted text of two lines gives one entry: /etc/hosts ends with 127.0.0.1 x.test" \
    file_is "$fake" "$loaded"
check "/etc/hosts holds no line of the pasted text's second line" \
    bash -c '! grep -q "6.6.6.6" "$1"' sh "$fake"
resolved=$(getent hosts x.test)
check "the system resolves x.test to 127.0.0.1 (got: ${resolved:-nothing})" \
    test "$(echo "$resolved" | awk '{ print $1 }')" = 127.0.0.1
check "the system does not resolve bank.example" bash -c '! getent hosts bank.example >/dev/null'

check "the program is still running" running
finish
