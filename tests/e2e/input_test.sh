#!/usr/bin/env bash
# The list and the edit fields of the ORMEAU window under a real mouse, a real
# keyboard and a real paste: xdotool's events on a private X server (Xvfb),
# the program in a private mount namespace in which a temporary file stands
# in for /etc/hosts.
#
# Usage: input_test.sh <ormeau executable>
#
# - A double-click on the first row, its clicks 50 to 400 ms apart, takes
#   that row only (the row that moves up under the pointer stays).
# - With the list focused, the arrow keys only move the selection; Return and
#   Space take the selected row.
# - A text of two lines pasted into the name field gives an entry of one
#   line: the system hosts file gains no second line, and the system resolver
#   does not know the name of the second line.
#
# Exits 77 (skipped) only when the machine cannot make a private mount
# namespace; a missing tool is a failure.
set -uo pipefail

passed=0
failed=0
pass() { printf 'PASS: %s\n' "$1"; passed=$((passed + 1)); }
fail() { printf 'FAIL: %s\n' "$1"; failed=$((failed + 1)); }
check() {  # check <description> <command...>
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}
# Holds file $1 exactly the bytes of $2 (a printf format)?
file_is() {
    local expected actual
    expected=$(printf "$2"; printf x)
    actual=$(cat -- "$1" 2>/dev/null; printf x)
    [ "$expected" = "$actual" ] && return 0
    echo "    $1 holds:"
    od -c -- "$1" 2>/dev/null | sed 's/^/    /' | head -20
    return 1
}
wait_for() {  # wait_for <seconds> <command...>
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
    for tool in Xvfb xdotool xclip xdpyinfo getent unshare mount od; do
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
    work=$(mktemp -d "${TMPDIR:-/tmp}/ormeau-input.XXXXXX")
    trap 'rm -rf -- "$work"' EXIT
    trap 'exit 1' INT TERM HUP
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
    read -r passed failed 2>/dev/null < "$work/counts" || fail "the steps inside the namespace ran to their end"
    check "the real /etc/hosts is unchanged" test "$real_before" = "$real_after"
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
    exit $?
fi

# --- Inside the private mount namespace -------------------------------------

exe=$2
work=$3
dir=$work/run
fake=$work/fake-hosts
mkdir -p "$dir"

xvfb_pid=
app_pid=
xclip_pid=
cleanup() {
    [ -n "$xclip_pid" ] && kill "$xclip_pid" 2>/dev/null && wait "$xclip_pid" 2>/dev/null
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
finish() {
    echo "$passed $failed" > "$work/counts"
    exit 0
}

if ! mount --make-rprivate /; then
    fail "make the mounts private"
    finish
fi

printf '[General]\r\nFichier=hosts.txt\r\nDefaut=127.0.0.1 localhost\r\nEditeur=\r\n\r\n'`
      `'[Serveur]\r\nApache=\r\nRoot=C:\\www\\\r\nEmail=webmaster\r\nAuto=Non\r\n\r\n'`
      `'[Proxy]\r\nProxy=\r\nIconeProxy= \r\nProxyAuto=Non\r\n' > "$dir/hosts.ini"
# The list: a.test to j.test, in order.
entries=(a b c d e f g h i j)
list_of() { local e; for e in "$@"; do printf '127.0.0.1 %s.test\\r\\n' "$e"; done; }
printf "$(list_of "${entries[@]}")" > "$dir/hosts.txt"
printf '# hosts file before the test\n' > "$fake"
if mount --bind "$fake" /etc/hosts; then
    pass "/etc/hosts is the stand-in file inside the namespace"
else
    fail "/etc/hosts is the stand-in file inside the namespace"
    finish
fi

our_server() {
    kill -0 "$xvfb_pid" 2>/dev/null &&
        [ "$(tr -d ' \n' < "/tmp/.X$1-lock")" = "$xvfb_pid" ] &&
        xdpyinfo -display ":$1" >/dev/null
}
display=
for n in $(seq 150 179); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -nolisten tcp -noreset -screen 0 1024x768x24 >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    if wait_for 10 our_server "$n"; then
        display=:$n
        break
    fi
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=
done
if [ -z "$display" ]; then
    fail "start Xvfb on a free display between :150 and :179"
    finish
fi
export DISPLAY=$display
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
export DBUS_SESSION_BUS_ADDRESS=disabled:
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

(cd "$dir" && exec "$exe") >"$work/app.log" 2>&1 &
app_pid=$!
running() {
    local state
    state=$(sed 's/.*) //' "/proc/$app_pid/stat" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "${state%% *}" != Z ]
}
title='Gestion des hôtes pour Apache'
win=
window_or_end() {
    win=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1)
    [ -n "$win" ] || ! running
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

# Positions in twips, 15 to the pixel, each edge rounded within its container.
px() { echo $(((2 * $1 + 15) / 30)); }
point_at() {  # point_at <container left> <container top> <left> <top> <width> <height>
    local x0 y0 x1 y1
    x0=$(($(px "$1") + $(px "$3")))
    y0=$(($(px "$2") + $(px "$4")))
    x1=$(($(px "$1") + $(px $(($3 + $5)))))
    y1=$(($(px "$2") + $(px $(($4 + $6)))))
    xdotool mousemove --sync $((origin_x + (x0 + x1) / 2)) $((origin_y + (y0 + y1) / 2))
}
click_texte1() { point_at 100 0 120 3055 1695 330 && xdotool click 1; }
click_texte2() { point_at 100 0 1920 3055 4100 330 && xdotool click 1; }
click_ajouter() { point_at 100 0 6105 3055 1111 330 && xdotool click 1; }
click_enregistrer() { point_at 100 0 7420 1300 2500 600 && xdotool click 1; }
click_charger() { point_at 100 3570 80 380 3400 465 && xdotool click 1; }
# The pointer over the first row of Liste1: 10 pixels below the list's top.
point_first_row() {
    xdotool mousemove --sync $((origin_x + $(px 100) + $(px 120) + 100)) \
        $((origin_y + $(px 0) + $(px 980) + 10))
}

# Adds the entry in the fields, saves, and checks hosts.txt against the
# entries named after the description.
save_and_check() {  # save_and_check <description> <entry...>
    local what=$1
    shift
    click_ajouter
    click_enregistrer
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

# Two single clicks, far apart, take two rows.
sleep 0.7
point_first_row && xdotool click 1
sleep 0.7
point_first_row && xdotool click 1
sleep 0.3
first=${entries[0]}
second=${entries[1]}
save_and_check "two clicks far apart take two rows; the second one comes back" \
    "${entries[@]:2}" "$second"
entries=("${entries[@]}")

# 2. The keyboard: Shift+Tab from the address field focuses the list; Home
#    selects the first row, the arrows move, Return and Space take.
for key in Return space; do
    click_texte1
    xdotool key --clearmodifiers shift+Tab Home Down Down Down Up
    sleep 0.2
    xdotool key --clearmodifiers "$key"
    sleep 0.2
    taken=${entries[2]}
    save_and_check "$key takes the selected row ($taken.test); the arrow keys take nothing" \
        "${entries[@]:0:2}" "${entries[@]:3}" "$taken"
done

# 3. A text of two lines pasted into the name field.
click_texte1 && xdotool type --delay 20 '127.0.0.1'
click_texte2
printf 'x.test\n6.6.6.6 bank.example\n' | xclip -selection clipboard -quiet >/dev/null 2>&1 &
xclip_pid=$!
wait_for 5 sh -c 'xclip -selection clipboard -o | grep -q bank.example'
xdotool key --clearmodifiers ctrl+v
sleep 0.3
kill "$xclip_pid" 2>/dev/null && wait "$xclip_pid" 2>/dev/null
xclip_pid=
click_ajouter
click_charger
loaded="$(list_of "${entries[@]}")127.0.0.1 x.test\\r\\n"
wait_for 10 file_is "$fake" "$loaded" >/dev/null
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
