#!/usr/bin/env bash
# Nothing the user does or another program writes is lost without a word, on
# the real window under real X events (Xvfb, xdotool), in a private mount
# namespace in which a temporary file stands in for /etc/hosts.
#
# Usage: edits_test.sh <ormeau executable> <ormeau_control_places executable>
#
# 1. Clicks during the wait for the privileged write are dropped: the program
#    runs as an ordinary user, so "Charger Hosts Windows" goes through pkexec,
#    here a stand-in that holds the write until the test lets it go. "Vider
#    Hosts Windows", a row and "✓ Enregistrer" clicked meanwhile do nothing.
# 2. Under a window manager (openbox): a second window on the same working
#    directory is refused; hosts.ini edited in an editor while the window
#    runs keeps its edits after quit; closing a modified list through the
#    window manager (wmctrl -c, then Alt+F4) asks first, "Annuler" keeps the
#    window, "Oui" saves and quits.
#
# Exits 77 (skipped) when not root (the program runs as another user, which
# only the real root may switch to) or when the machine cannot make a private
# mount namespace; a missing tool is a failure.
set -uo pipefail

. "$(dirname "$0")/../support/session.sh"

if [ "${1:-}" != --in-namespace ] && [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: the program runs as another user, which needs the real root"
    exit 77
fi

# Outside: into the namespace; inside: the work directories.
window_test_begin "$0" ormeau-edits \
    "Xvfb xdotool xdpyinfo xwininfo xprop unshare mount setpriv openbox wmctrl" "$@"

# --- Inside the private mount namespace -------------------------------------

spool=$work/spool
title='Gestion des hôtes pour Apache'
user=65534  # nobody: may not write /etc/hosts
as_user=(setpriv --reuid="$user" --regid="$user" --clear-groups)

finish() { namespace_finish; }
server_pid= wm_pid= second_pid=
cleanup() {
    stop_process "$server_pid"
    stop_process "$wm_pid"
    stop_process "$second_pid"
    session_cleanup
}
trap cleanup EXIT

chmod 755 "$work"
# The user runs a copy of the program: the build may lie in a directory that
# only root may enter (root's home in CI); the window's program beside it.
install -m 755 "$exe" "$(dirname "$exe")/ormeau-window" "$work/"
exe=$work/ormeau
list_of() { local e; for e in "$@"; do printf '127.0.0.1 %s.test\\r\\n' "$e"; done; }
list=$(list_of a b c d)
stand_in_hosts '# hosts file before the test\n'
chmod 644 "$fake"

# The stand-in pkexec, run by the program as the user: hands its standard
# input (the mode and length lines, then the content) to the test's server, which
# writes /etc/hosts as root once the test lets it; then ends as the helper
# did. The helper's path must name an executable file: a tmpfs over
# /usr/local holds one, in this namespace only.
mkdir -p -m 1777 "$spool"
cat > "$work/pkexec" <<EOF
#!/bin/sh
n=\$(date +%s%N)
cat > "$spool/req.\$n.part" && mv "$spool/req.\$n.part" "$spool/req.\$n"
while [ ! -e "$spool/done.\$n" ]; do sleep 0.05; done
touch "$spool/ended.\$n"
exit "\$(cat "$spool/done.\$n")"
EOF
chmod 755 "$work/pkexec"
if ! mount --bind "$work/pkexec" /usr/bin/pkexec || ! mount -t tmpfs tmpfs /usr/local; then
    fail "the stand-in pkexec and helper are in place"
    finish
fi
mkdir -p /usr/local/libexec/ormeau
printf '#!/bin/sh\nexit 70\n' > /usr/local/libexec/ormeau/ormeau-hosts-helper
chmod 755 /usr/local/libexec/ormeau/ormeau-hosts-helper

serve() {
    local r n
    while :; do
        for r in "$spool"/req.*; do
            case $r in *'*' | *.part) continue ;; esac
            [ -e "$spool/release" ] || continue
            n=${r##*/req.}
            { read -r _ && read -r _ && cat; } < "$r" > /etc/hosts  # the mode and length lines, then the content
            mv "$r" "$spool/served.$n"
            echo 0 > "$spool/done.$n"
        done
        sleep 0.05
    done
}
serve &
server_pid=$!
requests() { find "$spool" -name 'req.*' -o -name 'served.*' | grep -vc part; }
served() { find "$spool" -name 'served.*' | wc -l; }
requests_are() { [ "$(requests)" -eq "$1" ]; }
# How many of the program's waits for pkexec have ended (pkexec about to exit).
ended_are() { [ "$(find "$spool" -name 'ended.*' | wc -l)" -eq "$1" ]; }
served_are() { [ "$(served)" -eq "$1" ]; }

namespace_xvfb -ac
mkdir -p "$work/home"
chown "$user" "$work/home"

# A working directory of the user's.
dir=$work/user
mkdir -p "$dir"
write_settings "$dir/hosts.ini"
printf "$list" > "$dir/hosts.txt"
chown -R "$user" "$dir"

start_app "$dir" "$work/app.log" "${as_user[@]}" env -i PATH=/usr/bin:/bin LANG=C.UTF-8 \
    HOME="$work/home" DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS=disabled: \
    XDG_RUNTIME_DIR="$work/home" "$exe"
wait_for_window "$title" "$work/app.log"
window_origin "$win"

namespace_control_places
click_ajouter() { click_control addButton; }
click_enregistrer() { click_control saveButton; }
click_charger() { click_control loadHostsButton; }
click_vider() { click_control emptyHostsButton; }
click_first_row() { point_at listView 100 10 -- click 1; }
click_lprox() { click_control proxyCheck; }

# --- 1. Clicks during the wait ------------------------------------------------

click_charger
if wait_for 10 requests_are 1; then
    pass "Charger Hosts Windows goes through pkexec, which waits"
else
    fail "Charger Hosts Windows goes through pkexec, which waits"
    cat "$work/app.log"
    finish
fi
sleep 0.3
click_vider
sleep 0.3
click_first_row
sleep 0.3
click_enregistrer
sleep 0.3
click_control addressEdit && xdotool type --delay 20 'zz'
sleep 0.5
touch "$spool/release"
check "the write ends once let go" wait_for 10 served_are 1
sleep 2  # long enough for a postponed click to have started a second write
check "Vider clicked during the wait did not run after it (one write)" requests_are 1
check "after the wait the system file holds the list" file_is /etc/hosts "$list"
check "Enregistrer clicked during the wait did not run (no hosts.bak)" test ! -e "$dir/hosts.bak"
check "the list file is unchanged" file_is "$dir/hosts.txt" "$list"
check "the row clicked during the wait was not taken: the list is unmodified (title)" \
    first_window "$title"
check "the program goes on" running
# After the wait the window takes clicks again.
click_vider
check "a click after the wait runs (a second write)" wait_for 10 served_are 2
check "it empties the system file" wait_for 5 file_is /etc/hosts '127.0.0.1 localhost\r\n'
# The file is written before the program's wait ends: a click sent before
# that end would be dropped too. Once pkexec has ended, the click is taken
# when the title marks the list; one taken late is not sent again.
wait_for 10 ended_are 2
click_ajouter  # the fields are empty: the typing during the wait was dropped
if ! try_for 3 first_window "$title\\*"; then
    click_ajouter
    wait_for 10 first_window "$title\\*"
fi
click_enregistrer
check "the typing during the wait reached no field" \
    wait_for 5 file_is "$dir/hosts.txt" "$list"' \r\n'
stop_process "$app_pid"
app_pid=

# --- 2. Under a window manager ------------------------------------------------

openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
wait_for 10 bash -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
    fail "openbox manages the display"

dir=$work/root
mkdir -p "$dir"
write_settings "$dir/hosts.ini"
printf "$list" > "$dir/hosts.txt"
start_app "$dir" "$work/app2.log" "$exe"
wait_for_window "$title" "$work/app2.log"
main=$win
# Under a window manager the client area's place on the screen is where the
# frame put it: xwininfo gives it.
window_origin() {
    eval "$(xwininfo -id "$1" | awk '/Absolute upper-left X/ {print "origin_x=" $4}
                                      /Absolute upper-left Y/ {print "origin_y=" $4}')"
}
wait_for 5 bash -c 'xwininfo -id "$1" | grep -q "Map State: IsViewable"' sh "$main"
sleep 0.5  # placed by the window manager

# A second window on the same directory.
(cd "$dir" && exec "$exe") >"$work/second.log" 2>&1 &
second_pid=$!
if wait_for 15 box_shows; then
    pass "a second window on the same working directory shows a box"
    box=$(windows_named ORMEAU | head -n 1)
    xdotool windowactivate --sync "$box" key --clearmodifiers Return 2>/dev/null ||
        xdotool key --window "$box" Return
else
    fail "a second window on the same working directory shows a box"
fi
if wait_for 10 bash -c '! kill -0 "$1" 2>/dev/null || grep -q "^State:.Z" "/proc/$1/status"' sh "$second_pid"; then
    wait "$second_pid"
    code=$?
    check "the second window ends with status 1 (it ended with $code)" test "$code" -eq 1
else
    fail "the second window ends"
fi
second_pid=
check "the second window never showed the main window" test "$(windows_named "$title" | wc -l)" -eq 1
check "the first window goes on" running

# hosts.ini edited meanwhile, as an editor does (a new file under the name).
{
    printf '; réglages revus à la main\r\n'
    sed 's/^Editeur=.*/Editeur=\/usr\/bin\/mousepad\r/' "$dir/hosts.ini"
} > "$dir/hosts.ini.new" && mv "$dir/hosts.ini.new" "$dir/hosts.ini"
edited=$(cat "$dir/hosts.ini"; printf x)

# The list changed in the window, and the proxy switch ticked.
window_origin "$main"
click_control addressEdit && xdotool type --delay 20 '10.0.0.7'
click_control nameEdit && xdotool type --delay 20 'fermer.test'
click_ajouter
click_lprox
check "the title marks the modified list" wait_for 5 first_window "$title\\*"

ask_shows() { box_shows; }
answer() {  # answer <key>: presses the key on the question box
    local box
    box=$(windows_named ORMEAU | head -n 1)
    xdotool windowactivate --sync "$box" 2>/dev/null
    xdotool key --clearmodifiers "$1"
}

wmctrl -i -c "$main"
if wait_for 10 ask_shows; then
    pass "closing through the window manager (wmctrl -c) asks first"
    answer Escape  # Annuler
    wait_for 5 no_box
    check "Annuler keeps the window" running
    check "Annuler saves nothing" file_is "$dir/hosts.txt" "$list"
else
    fail "closing through the window manager (wmctrl -c) asks first"
fi

xdotool windowactivate --sync "$main" 2>/dev/null
xdotool key --clearmodifiers alt+F4
if wait_for 10 ask_shows; then
    pass "Alt+F4 asks first"
    answer Return  # Oui, the default button
else
    fail "Alt+F4 asks first"
fi
if wait_for 15 stopped; then
    wait "$app_pid"
    code=$?
    app_pid=
    check "Oui saves and quits (exit status $code)" test "$code" -eq 0
else
    fail "Oui saves and quits"
fi
check "the list was saved" file_is "$dir/hosts.txt" "$list"'10.0.0.7 fermer.test\r\n'
expected=${edited%x}
expected=${expected/ProxyAuto=Non/ProxyAuto=Oui}
check "hosts.ini keeps the editor's lines, with the switch's new value" \
    bash -c '[ "$(cat "$1"; printf x)" = "$2"x ]' sh "$dir/hosts.ini" "$expected"
check "the editor's Editeur= is kept" grep -q '^Editeur=/usr/bin/mousepad' "$dir/hosts.ini"

finish
