#!/usr/bin/env bash
# Takes the picture of the main window shown in the documentation,
# docs/window.png, from the optimised build.
#
# Usage: docs/screenshot.sh [build directory, default build/release]
#
# Like the end-to-end test, it starts a private X server (Xvfb) and runs the
# program in a private mount namespace, where a copy of the sample list
# stands in for /etc/hosts, so the system's own file is never touched. The
# sample: six sites, automatic loading off, the proxy icon proxy.ico.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != --in-namespace ]; then
    build=$(cd "${1:-build/release}" && pwd)
    exe=$build/src/app/ormeau
    icons=$build/src/ui/ormeau_demo_icons
    out=$PWD/docs/window.png
    for f in "$exe" "$icons"; do
        [ -x "$f" ] || { echo "missing $f: build first (cmake --build --preset release)" >&2; exit 1; }
    done
    for tool in Xvfb xdotool xdpyinfo import unshare; do
        command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh test)" >&2; exit 1; }
    done
    if [ "$(id -u)" -eq 0 ]; then namespace=(unshare -m); else namespace=(unshare --map-root-user --mount); fi
    work=$(mktemp -d "${TMPDIR:-/tmp}/ormeau-shot.XXXXXX")
    trap 'rm -rf -- "$work"' EXIT
    trap 'exit 1' INT TERM HUP
    before=$(cksum < /etc/hosts)
    "${namespace[@]}" bash "$0" --in-namespace "$build" "$work" "$out"
    [ "$before" = "$(cksum < /etc/hosts)" ] || { echo "/etc/hosts changed!" >&2; exit 1; }
    echo "wrote $out"
    exit 0
fi

# --- Inside the private mount namespace -------------------------------------

build=$2
work=$3
out=$4
exe=$build/src/app/ormeau
dir=$work/run
mkdir -p "$dir"

xvfb_pid=
app_pid=
cleanup() {
    if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

mount --make-rprivate /

printf '[General]\r\nFichier=hosts.txt\r\nDefaut=127.0.0.1 localhost\r\nEditeur=\r\n\r\n'`
      `'[Serveur]\r\nApache=\r\nConf=\r\nRoot=C:\\www\\\r\nEmail=webmaster\r\nAuto=Non\r\n\r\n'`
      `'[Proxy]\r\nProxy=\r\nremProxy=\r\nIconeProxy=proxy.ico\r\nProxyAuto=Non\r\n' > "$dir/hosts.ini"
printf '%s\r\n' '127.0.0.1 localhost' '127.0.0.1 example.com' '127.0.0.1 www.example.com' \
    '127.0.0.1 blog.example.com' '127.0.0.1 intranet' '127.0.0.1 a.b.example.com' > "$dir/hosts.txt"
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
QT_QPA_PLATFORM=offscreen "$build/src/ui/ormeau_demo_icons" "$dir" >/dev/null
# The system hosts file holds the list: the window shows it loaded.
cp "$dir/hosts.txt" "$work/fake-hosts"
mount --bind "$work/fake-hosts" /etc/hosts

wait_for() {  # wait_for <about so many seconds> <command...>
    local tries=$(($1 * 10))
    shift
    until "$@" 2>/dev/null; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.1
    done
}
our_server() {  # does our Xvfb serve display :$1?
    kill -0 "$xvfb_pid" 2>/dev/null &&
        [ "$(tr -d ' \n' < "/tmp/.X$1-lock")" = "$xvfb_pid" ] &&
        xdpyinfo -display ":$1" >/dev/null
}

display=
for n in $(seq 120 149); do
    if [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; then continue; fi
    Xvfb ":$n" -nolisten tcp -noreset -screen 0 1024x768x24 >/dev/null 2>&1 &
    xvfb_pid=$!
    if wait_for 10 our_server "$n"; then display=:$n; break; fi
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
done
[ -n "$display" ] || { echo "no free X display between :120 and :149" >&2; exit 1; }

export DISPLAY=$display
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
# The private X session has no session bus: the program must not look for
# one (through the host's bus or by starting one on this display).
export DBUS_SESSION_BUS_ADDRESS=disabled:
(cd "$dir" && exec "$exe") >"$work/app.log" 2>&1 &
app_pid=$!

win=$(timeout 30 xdotool search --sync --onlyvisible --name '^Gestion des hôtes pour Apache$' | head -n 1) ||
    true
[ -n "$win" ] || { echo "the window did not show" >&2; cat "$work/app.log" >&2; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$win")"  # X, Y, WIDTH, HEIGHT
# Park the pointer off the window, and let it finish painting: take the
# picture until two in a row are the same.
xdotool mousemove 1000 750
crop=${WIDTH}x${HEIGHT}+${X}+${Y}
shot() { import -window root -crop "$crop" +repage "$1"; }
shot "$work/a.png"
for _ in $(seq 1 20); do
    sleep 0.2
    shot "$work/b.png"
    if cmp -s <(convert "$work/a.png" rgb:-) <(convert "$work/b.png" rgb:-); then break; fi
    mv "$work/b.png" "$work/a.png"
done
# A plain PNG with no time stamps, so that the same window gives the same file.
convert "$work/a.png" -strip -define png:exclude-chunks=date,time "$out"
