#!/usr/bin/env bash
# A row switched off and on with the space bar, through a real X server, at
# 1,000,000 entries: the time from the key (xdotool, through the X server)
# until the window shows the change (the status picture turns from "chargé" to
# "vide" and back, read from the screen with XGetImage by x_change_probe), for
# the first row and for the last one. Target: under one frame (16 ms), as a
# click on "+ Ajouter". Runs in a private mount namespace where a temporary
# file stands in for /etc/hosts, which the program loads first.
#
# Builds nothing: expects the release build (cmake --build --preset release).
# Usage: bench/switch_x.sh [presses]   (exits 77 where no namespace can be made)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/release
export ORMEAU_X_PROBE=${ORMEAU_X_PROBE:-$build/bench/x_change_probe}
export ORMEAU_X_PRESSES=${ORMEAU_X_PRESSES:-${1:-20}}
[ "${1:-}" = --in-namespace ] || set -- "$build/src/app/ormeau" "$build/tests/ormeau_control_places"

. "$root/tests/support/session.sh"
window_test_begin "$0" ormeau-switch-bench "Xvfb xdotool xdpyinfo unshare mount awk" "$@"

# --- Inside the private mount namespace -------------------------------------

write_settings "$dir/hosts.ini"
stand_in_hosts '# hosts file before the benchmark\n'
namespace_xvfb 240 259
namespace_control_places
read -r sx sy sw sh <<< "${control_place[statusPicture]}"

# measure <entries>: the program on a list of that many entries, loaded into
# /etc/hosts, then Space on the first and on the last row.
measure() {
    local entries=$1 place
    awk -v n="$entries" 'BEGIN { for (i = 0; i < n; i++) printf "127.0.0.1 site-%07d.test\r\n", i }' \
        > "$dir/hosts.txt"
    start_app "$dir" "$work/app.log" "$exe"
    wait_for_window 'Gestion des hôtes pour Apache' "$work/app.log"
    window_origin "$win"
    click_control loadHostsButton
    loaded() { [ "$(wc -l < "$fake")" -ge "$entries" ]; }
    check "Charger Hosts Windows loads the $entries entries" wait_for 60 loaded
    sleep 1
    for place in Home End; do
        click_control addressEdit && xdotool key --clearmodifiers shift+Tab "$place"
        sleep 0.5
        "$ORMEAU_X_PROBE" "$win" "$sx" "$sy" "$sw" "$sh" space "$ORMEAU_X_PRESSES" > "$work/$place.ms"
        sort -n "$work/$place.ms" | awk -v what="$place" -v n="$entries" '
            { t[NR] = $1; if ($1 < 0) missed++ }
            END {
                m = t[int((NR + 1) / 2)]
                row = (what == "Home") ? "first" : "last"
                note = missed ? ("  (" missed " not seen)") : ""
                mark = (n >= 1000000 && m >= 16) ? "  ABOVE TARGET" : ""
                printf "  Space on the %-5s row, %8d entries: median %6.2f ms, max %7.2f ms over %d presses%s%s\n", row, n, m, t[NR], NR, note, mark
            }'
    done
    check "the program is still running" running
    stop_process "$app_pid"
    app_pid=
}

echo "Space through X until the window shows it (the start of xdotool included;"
echo "10 entries: the fixed part of the path; target at 1,000,000: < 16 ms)"
measure 10
measure 1000000
namespace_finish
