#!/usr/bin/env bash
# End-to-end test of the ORMEAU window, as a user meets it.
#
# Usage: e2e_test.sh <ormeau executable>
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

# --- Shared helpers ---------------------------------------------------------

passed=0
failed=0

pass() { printf 'PASS: %s\n' "$1"; passed=$((passed + 1)); }
fail() { printf 'FAIL: %s\n' "$1"; failed=$((failed + 1)); }
check() {  # check <description> <command...>
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}

# The bytes of a file, shown with visible line ends, for failure messages.
show() { od -c -- "$1" 2>/dev/null | sed 's/^/    /' | head -40; }

# Holds file $1 exactly the bytes of $2 (a printf format)?
file_is() {
    local expected actual
    expected=$(printf "$2"; printf x)
    actual=$(cat -- "$1" 2>/dev/null; printf x)
    if [ "$expected" = "$actual" ]; then return 0; fi
    echo "    $1 holds:"
    show "$1"
    return 1
}

# Is file $1 not empty, with every line, the last one too, ended by CR LF?
crlf_lines() {
    [ -s "$1" ] && [ "$(tail -c 1 -- "$1" | od -An -tx1 | tr -d ' ')" = 0a ] &&
        [ "$(grep -c $'\r$' -- "$1")" -eq "$(wc -l < "$1")" ]
}

# Waits up to about $1 seconds until the command that follows succeeds.
wait_for() {
    local tries=$(($1 * 10))
    shift
    while [ "$tries" -gt 0 ]; do
        "$@" 2>/dev/null && return 0
        sleep 0.1
        tries=$((tries - 1))
    done
    return 1
}

# --- Outside the namespace --------------------------------------------------

if [ "${1:-}" != --in-namespace ]; then
    exe=${1:-}
    if [ -z "$exe" ] || [ ! -x "$exe" ]; then
        echo "usage: $0 <ormeau executable>" >&2
        exit 2
    fi
    exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")

    for tool in Xvfb xdotool xclip xdpyinfo getent unshare mount od cksum; do
        if ! command -v "$tool" >/dev/null; then
            echo "FAIL: $tool is missing (scripts/setup.sh test installs it)"
            exit 1
        fi
    done

    if [ "$(id -u)" -eq 0 ]; then
        namespace=(unshare -m)
    else
        namespace=(unshare --map-root-user --mount)
    fi

    work=$(mktemp -d "${TMPDIR:-/tmp}/ormeau-e2e.XXXXXX")
    trap 'rm -rf -- "$work"' EXIT
    trap 'exit 1' INT TERM HUP

    # Can this machine give a process its own /etc/hosts?
    printf '192.0.2.1 probe.e2e.test\n' > "$work/probe"
    if ! "${namespace[@]}" sh -c \
        'mount --make-rprivate / && mount --bind "$1" /etc/hosts && cmp -s "$1" /etc/hosts' \
        sh "$work/probe" 2>/dev/null; then
        echo "SKIP: no private mount namespace on this machine (${namespace[*]} failed)"
        exit 77
    fi

    real_before=$(cksum < /etc/hosts)
    "${namespace[@]}" bash "$0" --in-namespace "$exe" "$work"
    real_after=$(cksum < /etc/hosts)
    # The steps inside the namespace leave their counts in a file.
    read -r passed failed 2>/dev/null < "$work/counts" || fail "the steps inside the namespace ran to their end"
    check "the real /etc/hosts is unchanged" test "$real_before" = "$real_after"
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
    exit $?
fi

# --- Inside the private mount namespace -------------------------------------

exe=$2
work=$3
dir=$work/run            # the program's working directory
fake=$work/fake-hosts    # stands in for /etc/hosts
mkdir -p "$dir"

xvfb_pid=
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

finish() {
    echo "$passed $failed" > "$work/counts"
    exit 0
}

# Nothing done here may reach the rest of the system.
if ! mount --make-rprivate /; then
    fail "make the mounts private"
    finish
fi

# The settings, the list of two entries, the stand-in system hosts file.
printf '[General]\r\nFichier=hosts.txt\r\nDefaut=127.0.0.1 localhost\r\nEditeur=\r\n\r\n'`
      `'[Serveur]\r\nApache=\r\nRoot=C:\\www\\\r\nEmail=webmaster\r\nAuto=Non\r\n\r\n'`
      `'[Proxy]\r\nProxy=\r\nIconeProxy= \r\nProxyAuto=Non\r\n' > "$dir/hosts.ini"
old_list='127.0.0.1 localhost\r\n127.0.0.1 www.example.com\r\n'
printf "$old_list" > "$dir/hosts.txt"
fake_before='# hosts file before the test\n192.0.2.7 before.e2e.test\n'
printf "$fake_before" > "$fake"

if mount --bind "$fake" /etc/hosts && file_is /etc/hosts "$fake_before"; then
    pass "/etc/hosts is the stand-in file inside the namespace"
else
    fail "/etc/hosts is the stand-in file inside the namespace"
    finish
fi

# Does our Xvfb serve display :$1? Another server may have taken the
# display between the look for a free one and the start of ours: then ours
# ends, and the display's lock file names the other one.
our_server() {
    kill -0 "$xvfb_pid" 2>/dev/null &&
        [ "$(tr -d ' \n' < "/tmp/.X$1-lock")" = "$xvfb_pid" ] &&
        xdpyinfo -display ":$1" >/dev/null
}

# A private X server on a free display. -noreset: a server that resets when
# its last client leaves (the readiness probe) refuses the program's
# connection if it comes during the reset.
display=
for n in $(seq 120 149); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -nolisten tcp -noreset -screen 0 1024x768x24 >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    if wait_for 10 our_server "$n"; then
        display=:$n
        break
    fi
    # Another server took this display first: try the next one.
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=
done
if [ -z "$display" ]; then
    fail "start Xvfb on a free display between :120 and :149"
    cat "$work/xvfb.log" 2>/dev/null
    finish
fi
pass "Xvfb runs on display $display"

export DISPLAY=$display
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
# The private X session has no session bus: the program must not look for
# one (through the host's bus or by starting one on this display).
export DBUS_SESSION_BUS_ADDRESS=disabled:
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

(cd "$dir" && exec "$exe") >"$work/app.log" 2>&1 &
app_pid=$!

# Is the program running (a process that has ended but is not yet waited
# for still answers kill -0, so look at its state)?
running() {
    local state
    state=$(sed 's/.*) //' "/proc/$app_pid/stat" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "${state%% *}" != Z ]
}
# The window ids of the visible windows whose title is exactly $1.
windows_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null; }
# Is a message box of the program (an information or a failure) showing?
box_shows() { [ -n "$(windows_named ORMEAU)" ]; }
stopped() { ! running; }
no_box() { ! box_shows; }
# Is the program still running, with no message box showing?
idle() { running && ! box_shows; }

title='Gestion des hôtes pour Apache'
win=
# Waits for the window, or for the end of a program that fails to start.
window_or_end() {
    win=$(windows_named "$title" | head -n 1)
    [ -n "$win" ] || stopped
}
wait_for 30 window_or_end
if [ -z "$win" ]; then
    fail "the window \"$title\" appears"
    cat "$work/app.log"
    finish
fi
pass "the window \"$title\" appears"

eval "$(xdotool getwindowgeometry --shell "$win")"  # X, Y, WIDTH, HEIGHT
origin_x=$X
origin_y=$Y
check "the window's client area is at (56,31), 689 x 466 pixels" \
    test "$X,$Y,$WIDTH,$HEIGHT" = "56,31,689,466"
check "start-up with Auto=Non leaves the system hosts file alone" file_is "$fake" "$fake_before"

# The window's design is in twips, 15 to the pixel; the program rounds each
# edge, within its container, to the nearest pixel.
px() { echo $(((2 * $1 + 15) / 30)); }
# click_control <container left> <container top> <left> <top> <width> <height>:
# a left click at the centre of a control, positions in twips.
click_control() {
    local x0 y0 x1 y1
    x0=$(($(px "$1") + $(px "$3")))
    y0=$(($(px "$2") + $(px "$4")))
    x1=$(($(px "$1") + $(px $(($3 + $5)))))
    y1=$(($(px "$2") + $(px $(($4 + $6)))))
    xdotool mousemove --sync $((origin_x + (x0 + x1) / 2)) $((origin_y + (y0 + y1) / 2)) click 1
}
cadre3=(100 0)
cadre1=(100 3570)
cadre2=(100 5000)
click_texte1() { click_control "${cadre3[@]}" 120 3055 1695 330; }
click_texte2() { click_control "${cadre3[@]}" 1920 3055 4100 330; }
click_ajouter() { click_control "${cadre3[@]}" 6105 3055 1111 330; }
click_enregistrer() { click_control "${cadre3[@]}" 7420 1300 2500 600; }
click_quitter() { click_control "${cadre3[@]}" 7420 2100 2500 600; }
click_charger() { click_control "${cadre1[@]}" 80 380 3400 465; }
click_vider() { click_control "${cadre1[@]}" 3480 380 3200 465; }
click_generer() { click_control "${cadre2[@]}" 6680 270 3400 600; }

# After a click, has the program reported a failure or died?
check_alive() {
    if idle; then return 0; fi
    fail "$1: the program is still running, with no failure message"
    cat "$work/app.log"
    finish
}

# 1. Add an entry from the two edit fields, then save the list.
click_texte1 && xdotool type --delay 30 '127.0.0.1'
click_texte2 && xdotool type --delay 30 'e2e.example.test'
click_ajouter
click_enregistrer
new_list='127.0.0.1 localhost\r\n127.0.0.1 www.example.com\r\n127.0.0.1 e2e.example.test\r\n'
wait_for 10 file_is "$dir/hosts.bak" "$old_list" >/dev/null
check_alive "+ Ajouter, ✓ Enregistrer"
check "✓ Enregistrer writes hosts.txt: the two entries, then 127.0.0.1 e2e.example.test" \
    file_is "$dir/hosts.txt" "$new_list"
check "✓ Enregistrer keeps the previous list in hosts.bak" file_is "$dir/hosts.bak" "$old_list"

# 2. Load the list into the system hosts file; the system resolves the name.
click_charger
wait_for 10 file_is "$fake" "$new_list" >/dev/null
check_alive "Charger Hosts Windows"
check "Charger Hosts Windows writes the three entries into /etc/hosts" file_is "$fake" "$new_list"
resolved=$(getent hosts e2e.example.test)
check "the system resolves e2e.example.test to 127.0.0.1 (got: ${resolved:-nothing})" \
    test "$(echo "$resolved" | awk '{ print $1 }')" = 127.0.0.1

# 3. Empty the system hosts file down to the default line.
click_vider
wait_for 10 file_is "$fake" '127.0.0.1 localhost\r\n' >/dev/null
check_alive "Vider Hosts Windows"
check "Vider Hosts Windows leaves only the default line in /etc/hosts" \
    file_is "$fake" '127.0.0.1 localhost\r\n'
check "the system no longer resolves e2e.example.test" \
    bash -c '! getent hosts e2e.example.test >/dev/null'

# 4. Generate the VirtualHost directives onto the clipboard.
click_generer
box=$(timeout 20 xdotool search --sync --onlyvisible --name '^ORMEAU$' 2>/dev/null | head -n 1)
if [ -n "$box" ]; then
    pass "Générer directives VirtualHost shows a message box"
else
    fail "Générer directives VirtualHost shows a message box"
fi
# The program owns the clipboard: read it while the box is still open.
timeout 10 xclip -selection clipboard -o > "$work/clipboard" 2>/dev/null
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
    if ! wait_for 5 no_box; then
        xdotool key --window "$box" Return  # the pointer did not give it the focus
    fi
    check "Return closes the message box" \
        wait_for 10 no_box
fi
check_alive "Générer directives VirtualHost"

# 5. Load the list again, then quit: with Auto=Non, quitting leaves the
#    system hosts file as it is and writes the settings.
click_charger
wait_for 10 file_is "$fake" "$new_list" >/dev/null
check_alive "Charger Hosts Windows, again"
check "Charger Hosts Windows loads the list again" file_is "$fake" "$new_list"
click_quitter
if wait_for 20 stopped; then
    wait "$app_pid"
    code=$?
    app_pid=
    check "X Quitter ends the program (exit status $code)" test "$code" -eq 0
    [ "$code" -eq 0 ] || tail -n 40 "$work/app.log"
else
    fail "X Quitter ends the program"
fi
ini='[General]\r\nFichier=hosts.txt\r\nDefaut=127.0.0.1 localhost\r\nEditeur=\r\n\r\n'`
    `'[Serveur]\r\nApache=\r\nConf=\r\nRoot=C:\\www\\\r\nEmail=webmaster\r\nAuto=Non\r\n\r\n'`
    `'[Proxy]\r\nProxy=\r\nremProxy=\r\nIconeProxy=\r\nProxyAuto=Non\r\n'
check "hosts.ini is rewritten: 17 lines, starting with [General] and Fichier=hosts.txt" \
    bash -c '[ "$(wc -l < "$1")" -eq 17 ] && head -c 30 "$1" | cmp -s - <(printf "[General]\r\nFichier=hosts.txt\r\n")' \
    sh "$dir/hosts.ini"
check "hosts.ini holds every setting, values as read" file_is "$dir/hosts.ini" "$ini"
check "with Auto=Non, X Quitter leaves the system hosts file unchanged" file_is "$fake" "$new_list"
check "hosts.txt is unchanged by quitting" file_is "$dir/hosts.txt" "$new_list"

finish
