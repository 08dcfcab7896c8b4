#!/usr/bin/env bash
# How the program starts and what it says when nobody looks at its window, on
# a private X server (Xvfb) under a window manager (openbox), with a private
# session bus (dbus-daemon) on which a stand-in notification service records
# what it is sent, in a private mount namespace in which a temporary file
# stands in for /etc/hosts.
#
# Usage: start_test.sh <ormeau executable> <ormeau_control_places executable>
#
# 1. Without a display: --help and --version answer on standard output with
#    status 0; a start from a terminal in a directory without hosts.ini says
#    in French on standard error that the menu's command is ormeau-session and
#    what it seeds, ends with status 1 and opens no window.
# 2. A control shows its tooltip under the resting pointer. "Lancer
#    Apache..." minimises the window; the server's command ending
#    well is told by a notification; a refused configuration by a critical
#    one, and its failure box stands over the window brought back.
# 3. A second start on the same working directory brings the minimised window
#    back and ends with status 0, with no box and no second window, and ends
#    the desktop's startup feedback of a start from the menu; a start
#    on another directory opens its own window.
#
# Exits 77 (skipped) only when the machine cannot make a private mount
# namespace; a missing tool is a failure.
set -uo pipefail

. "$(dirname "$0")/../support/session.sh"
here=$(cd "$(dirname "$0")" && pwd)

# Outside: into the namespace; inside: the work directories.
window_test_begin "$0" ormeau-start \
    "Xvfb xdotool xdpyinfo xwininfo xprop xev unshare mount openbox dbus-daemon script /usr/bin/python3" "$@"

# --- Inside the private mount namespace -------------------------------------

title='Gestion des hôtes pour Apache'
bus_pid= service_pid= wm_pid= other_pid= xev_pid=
cleanup() {
    stop_process "$xev_pid"
    stop_process "$other_pid"
    stop_process "$service_pid"
    stop_process "$wm_pid"
    stop_process "$bus_pid"
    session_cleanup
}
trap cleanup EXIT
stand_in_hosts '127.0.0.1\tlocalhost\n'

# --- 1. Before any window -------------------------------------------------------

no_display=(env -u DISPLAY -u WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS=disabled:)
mkdir -p "$work/empty"
cd "$work/empty" || namespace_finish
out=$("${no_display[@]}" "$exe" --help 2>"$work/help.err")
code=$?
check "--help ends with status 0 (it ended with $code)" test "$code" -eq 0
check "--help says the usage on standard output" grep -q '^Usage : ormeau \[--help | --version\]$' <<< "$out"
check "--help names the menu's command, ormeau-session" grep -q 'ormeau-session' <<< "$out"
check "--help says nothing on standard error" test ! -s "$work/help.err"
out=$("${no_display[@]}" "$exe" --version 2>"$work/version.err")
code=$?
check "--version ends with status 0 (it ended with $code)" test "$code" -eq 0
check "--version says the program and its version ($out)" grep -Eqx 'ormeau [0-9]+\.[0-9]+\.[0-9]+' <<< "$out"
check "--version says nothing on standard error" test ! -s "$work/version.err"

# From a terminal (script gives the program one), no hosts.ini here.
"${no_display[@]}" script -qec "$exe" /dev/null > "$work/terminal.out" 2>&1
code=$?
tr -d '\r' < "$work/terminal.out" > "$work/terminal.txt"
check "a terminal start without hosts.ini ends with status 1 (it ended with $code)" test "$code" -eq 1
check "it says that hosts.ini is missing from the working directory" \
    grep -q "pas de fichier hosts.ini dans le dossier de travail $work/empty" "$work/terminal.txt"
check "it says that the menu's command is ormeau-session" \
    grep -q "La commande du menu est ormeau-session" "$work/terminal.txt"
check "it says what ormeau-session seeds" \
    grep -q "un hosts.ini pour Debian" "$work/terminal.txt"
check "it opens no window (no display asked for)" bash -c '! grep -qi "qt\.qpa\|display" "$1"' sh "$work/terminal.txt"
check "it makes nothing in the directory" test -z "$(ls -A "$work/empty")"
if ! grep -q "ormeau-session" "$work/terminal.txt"; then cat "$work/terminal.txt"; fi
cd "$work" || namespace_finish

# --- The desktop: X, a window manager, a session bus, notifications ------------

namespace_xvfb -ac
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
wait_for 10 bash -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
    fail "openbox manages the display"

: > "$work/bus.address"
dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$work/bus.address" \
    >"$work/dbus.log" 2>&1 &
bus_pid=$!
if ! wait_for 10 test -s "$work/bus.address"; then
    fail "a private session bus runs"
    cat "$work/dbus.log"
    namespace_finish
fi
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus.address")
export DBUS_SESSION_BUS_ADDRESS
notices=$work/notices
: > "$notices"
/usr/bin/python3 "$here/notification_service.py" "$notices" >"$work/service.out" 2>"$work/service.err" &
service_pid=$!
if ! wait_for 10 grep -q ready "$work/service.out"; then
    fail "the stand-in notification service owns its name"
    cat "$work/service.err"
    namespace_finish
fi

# The web server's command: ends well, or refuses the configuration as
# ormeau-apache does.
{
    printf '#!/bin/sh\n'
    printf 'if [ -e "%s/refuse" ]; then\n' "$work"
    printf '    echo "AH00526: Syntax error on line 3 of /etc/apache2/sites-enabled/ormeau.conf: Invalid command '"'"'Foo'"'"'" >&2\n'
    printf '    exit 78\n'
    printf 'fi\n'
    printf 'exit 0\n'
} > "$work/serveur"
chmod 755 "$work/serveur"
write_settings "$dir/hosts.ini"
sed -i "s|^Apache=\r\$|Apache=$work/serveur\r|" "$dir/hosts.ini"
printf '127.0.0.1 a.test\r\n' > "$dir/hosts.txt"

start_app "$dir" "$work/app.log" "$exe"
wait_for_window "$title" "$work/app.log"
main=$win
window_origin() {
    eval "$(xwininfo -id "$1" | awk '/Absolute upper-left X/ {print "origin_x=" $4}
                                      /Absolute upper-left Y/ {print "origin_y=" $4}')"
}
# settle: waits until the window manager has placed the window (its origin
# the same over a fifth of a second), then sets $origin_x and $origin_y.
settle() {
    local end=$((SECONDS + $(patience 120))) x y
    window_origin "$main"
    while [ "$SECONDS" -lt "$end" ]; do
        x=$origin_x y=$origin_y
        sleep 0.2
        window_origin "$main"
        [ "$x" = "$origin_x" ] && [ "$y" = "$origin_y" ] && return 0
    done
    return 1
}
hidden() { xprop -id "$main" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN; }
shown() { ! hidden && xwininfo -id "$main" | grep -q "Map State: IsViewable"; }
wait_for 5 shown
settle
namespace_control_places
notice_count() { [ "$(wc -l < "$notices")" -eq "$1" ]; }

# The pointer resting on a control shows its tooltip (a window of that type
# of the program's), and none shows away from the controls.
tooltips() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null); do
        xprop -id "$w" _NET_WM_WINDOW_TYPE | grep -q _NET_WM_WINDOW_TYPE_TOOLTIP && echo "$w"
    done
}
tooltip_shows() { [ -n "$(tooltips)" ]; }
no_tooltip() { ! tooltip_shows; }
point_at serverStrip 20 10
check "no tooltip away from the controls" wait_for 5 no_tooltip
point_at loadHostsButton
check "the pointer resting on Charger Hosts Windows shows its tooltip" wait_for 5 tooltip_shows
point_at serverStrip 20 10
wait_for 5 no_tooltip

# --- 2. What "Lancer Apache..." tells -------------------------------------------

click_control launchServerButton
check "Lancer Apache... minimises the window" wait_for 10 hidden
check "the server's start is told by a notification" wait_for 10 notice_count 1
check "it is ORMEAU's, of normal urgency, and says that Apache is started" \
    grep -qxF "ORMEAU	1	Apache est lancé	\"$work/serveur\" a démarré ou rechargé le serveur web." "$notices"
check "no box comes when the server started" no_box

touch "$work/refuse"
xdotool windowactivate --sync "$main" 2>/dev/null
check "the window comes back when activated" wait_for 5 shown
settle
click_control launchServerButton
check "a refused configuration is told by a critical notification" wait_for 10 notice_count 2
last_notice=$(tail -n 1 "$notices")
check "it says the failure, then Apache's own line" \
    grep -q "^ORMEAU	2	Apache n'a pas pu être lancé	Erreur 1302 : La configuration d'Apache est refusée\\\\n.*AH00526: Syntax error on line 3" <<< "$last_notice"
check "the failure box shows" wait_for 10 box_shows
check "the window is brought back under the box (not minimised)" wait_for 5 shown
box=$(windows_named ORMEAU | head -n 1)
if [ -n "$box" ]; then
    xdotool windowactivate --sync "$box" key --clearmodifiers Return 2>/dev/null ||
        xdotool key --window "$box" Return
fi
check "the box closes" wait_for 5 no_box
if ! grep -q "1302" "$notices"; then cat "$notices" "$work/app.log"; fi

# --- 3. A second start -----------------------------------------------------------

xdotool windowminimize --sync "$main" 2>/dev/null
check "the window is minimised" wait_for 5 hidden
# Started from the menu with startup feedback: its end is told on the root
# window, where xev listens.
xev -root -event property >"$work/xev.log" 2>&1 &
xev_pid=$!
sleep 0.5
(cd "$dir" && DESKTOP_STARTUP_ID=ormeau-test_TIME42 exec "$exe") >"$work/second.log" 2>&1
code=$?
check "a second start on the same directory ends with status 0 (it ended with $code)" test "$code" -eq 0
check "it brings the running window back" wait_for 5 shown
check "it showed no box" no_box
check "it opened no second window" test "$(windows_named "$title" | wc -l)" -eq 1
check "the first window goes on" running
[ "$code" -eq 0 ] || cat "$work/second.log"
startup_ended() { grep -q '_NET_STARTUP_INFO_BEGIN' "$work/xev.log"; }
check "it ends the desktop's startup feedback" wait_for 5 startup_ended
stop_process "$xev_pid"
xev_pid=

mkdir -p "$work/other"
write_settings "$work/other/hosts.ini"
(cd "$work/other" && exec "$exe") >"$work/other.log" 2>&1 &
other_pid=$!
two_windows() { [ "$(windows_named "$title" | wc -l)" -eq 2 ]; }
check "a start on another directory opens its own window" wait_for 15 two_windows
check "it goes on" kill -0 "$other_pid"
stop_process "$other_pid"
other_pid=

namespace_finish
