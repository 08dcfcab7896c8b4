# Sourced by the shell tests: counting checks, waiting, the private mount
# namespace with a stand-in /etc/hosts, a private X server (Xvfb) and the
# program's window on it. Each function is small; the test keeps its own
# steps and messages.
#
#   . "$(dirname "$0")/../support/session.sh"

# --- Checks ------------------------------------------------------------------

passed=0
failed=0

# pass <description>, fail <description>: one check done, counted.
pass() { printf 'PASS: %s\n' "$1"; passed=$((passed + 1)); }
fail() { printf 'FAIL: %s\n' "$1"; failed=$((failed + 1)); }

# check <description> <command...>: passes when the command succeeds.
check() {
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}

# summary: prints the counts; succeeds when at least one check passed and
# none failed.
summary() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
}

# need_tools <tool...>: exits 1 (a failure, not a skip) at the first tool
# that is not on the PATH; scripts/setup.sh test installs them all.
need_tools() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "FAIL: $tool is missing (scripts/setup.sh test installs it)"
            exit 1
        fi
    done
}

# file_is <file> <printf format>: does the file hold exactly those bytes? When
# not, shows what it holds.
file_is() {
    local expected actual
    expected=$(printf "$2"; printf x)
    actual=$(cat -- "$1" 2>/dev/null; printf x)
    [ "$expected" = "$actual" ] && return 0
    echo "    $1 holds:"
    od -c -- "$1" 2>/dev/null | sed 's/^/    /' | head -40
    return 1
}

# A test waits on events, never on the clock: a wait ends when what it waits
# for happens, and its limit only ends a test that hangs. The limits are long
# (minutes) and scaled by ORMEAU_TEST_PATIENCE (a whole number, 1 by
# default) on a machine slower than any seen.
patience() { echo $(($1 * ${ORMEAU_TEST_PATIENCE:-1})); }

# wait_for <seconds> <command...>: waits until the command succeeds, trying
# it again every tenth of a second. <seconds> is what it takes at most on an
# idle machine; the wait fails only past ten times that, and never before two
# minutes (both times ORMEAU_TEST_PATIENCE).
wait_for() {
    local limit=$(($1 * 10))
    [ "$limit" -lt 120 ] && limit=120
    local end=$((SECONDS + $(patience "$limit")))
    shift
    until "$@" 2>/dev/null; do
        [ "$SECONDS" -ge "$end" ] && return 1
        sleep 0.1
    done
}

# try_for <seconds> <command...>: the same for a first try that has a second
# way when it fails (a key sent again to another window): it gives up after
# <seconds>, and no test fails for it.
try_for() {
    local tries=$(($1 * 10))
    shift
    while [ "$tries" -gt 0 ]; do
        "$@" 2>/dev/null && return 0
        sleep 0.1
        tries=$((tries - 1))
    done
    return 1
}

# stop_process <pid>: ends and reaps a background process; nothing when the
# pid is empty.
stop_process() {
    [ -n "$1" ] || return 0
    kill "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}

# program_argument <script> <path>: sets $exe to the absolute path of the
# program the test runs; exits 2, with the usage, when the path names no
# executable.
program_argument() {
    exe=$2
    if [ -z "$exe" ] || [ ! -x "$exe" ]; then
        echo "usage: $1 <ormeau executable>" >&2
        exit 2
    fi
    exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")
}

# --- The private mount namespace ----------------------------------------------

# exec_in_mount_namespace <setup> <work> <program> <argument...>: runs the
# program in a private mount namespace (as root, or as a mapped root), with
# its mounts made private and then the setup's commands run there (bash, set
# -e, the work directory in $1). Exits 77 (skipped) where no namespace can be
# made. Never returns.
exec_in_mount_namespace() {
    local setup=$1 as=()
    shift
    [ "$(id -u)" -ne 0 ] && as=(--map-root-user)
    if ! unshare "${as[@]}" --mount true 2>/dev/null; then
        echo "SKIP: no private mount namespace here"
        exit 77
    fi
    exec unshare "${as[@]}" --mount bash -c '
        set -e
        mount --make-rprivate / 2>/dev/null || true
        '"$setup"'
        program=$2
        shift 2
        exec "$program" "$@"
    ' bash "$@"
}

# in_private_namespace <script> <work prefix> <argument...>, outside the
# namespace: makes a work directory, checks that this machine can give a
# process its own /etc/hosts (else exits 77, skipped), runs
# "bash <script> --in-namespace <argument...> <work>" in a private mount
# namespace (as root, or as a mapped root), then exits with the counts the
# script left in <work>/counts (by namespace_finish), failing when the real
# /etc/hosts changed. Never returns.
in_private_namespace() {
    local script=$1 prefix=$2 namespace work real_before real_after
    shift 2
    if [ "$(id -u)" -eq 0 ]; then
        namespace=(unshare -m)
    else
        namespace=(unshare --map-root-user --mount)
    fi
    work=$(mktemp -d "${TMPDIR:-/tmp}/$prefix.XXXXXX")
    namespace_work=$work
    trap 'rm -rf -- "$namespace_work"' EXIT
    trap 'exit 1' INT TERM HUP

    printf '192.0.2.1 probe.e2e.test\n' > "$work/probe"
    if ! "${namespace[@]}" sh -c \
        'mount --make-rprivate / && mount --bind "$1" /etc/hosts && cmp -s "$1" /etc/hosts' \
        sh "$work/probe" 2>/dev/null; then
        echo "SKIP: no private mount namespace on this machine (${namespace[*]} failed)"
        exit 77
    fi

    real_before=$(cksum < /etc/hosts)
    "${namespace[@]}" bash "$script" --in-namespace "$@" "$work"
    real_after=$(cksum < /etc/hosts)
    # The steps inside the namespace leave their counts in a file.
    read -r passed failed 2>/dev/null < "$work/counts" || fail "the steps inside the namespace ran to their end"
    check "the real /etc/hosts is unchanged" test "$real_before" = "$real_after"
    summary
    exit $?
}

# namespace_begin <work>, inside: ends the program and the X server on exit
# and makes every mount private, so that nothing done here reaches the rest
# of the system; when it cannot, counts a failure and finishes.
namespace_begin() {
    namespace_work=$1
    trap session_cleanup EXIT
    trap 'exit 1' INT TERM HUP
    if ! mount --make-rprivate /; then
        fail "make the mounts private"
        namespace_finish
    fi
}

# namespace_finish, inside: hands the counts to in_private_namespace and ends
# the script.
namespace_finish() {
    echo "$passed $failed" > "$namespace_work/counts"
    exit 0
}

# window_test_begin <script> <work prefix> <tools> <argument...>: the start of
# a shell test of the window, run as "<script> <ormeau executable>
# <ormeau_control_places executable>". Outside the namespace: checks the
# arguments and the tools (a list, space-separated), then runs the script
# again in a private mount namespace (in_private_namespace; never returns).
# Inside (the arguments begin with --in-namespace): sets $exe, $places, $work,
# $dir (the program's working directory, made) and $fake (the file to stand
# in for /etc/hosts), then begins the namespace (namespace_begin).
window_test_begin() {
    local script=$1 prefix=$2 tools=$3
    shift 3
    if [ "${1:-}" != --in-namespace ]; then
        program_argument "$script" "${1:-}"
        places=${2:?usage: $script <ormeau executable> <ormeau_control_places executable>}
        # shellcheck disable=SC2086 # the tools are words
        need_tools $tools
        in_private_namespace "$script" "$prefix" "$exe" "$places"
    fi
    exe=$2
    places=$3
    work=$4
    dir=$work/run
    fake=$work/fake-hosts
    mkdir -p "$dir"
    namespace_begin "$work"
}

# stand_in_hosts <printf format>, inside: writes those bytes to $fake and
# binds it over /etc/hosts; counts that /etc/hosts then holds them, and
# finishes when it does not.
stand_in_hosts() {
    printf "$1" > "$fake"
    if mount --bind "$fake" /etc/hosts && file_is /etc/hosts "$1"; then
        pass "/etc/hosts is the stand-in file inside the namespace"
    else
        fail "/etc/hosts is the stand-in file inside the namespace"
        namespace_finish
    fi
}

# write_settings <file> [Auto] [Bloc]: the program's settings file
# (hosts.ini), CR LF ended, with Auto=Non unless told otherwise, and a Bloc=
# line in [General] only when Bloc is given.
write_settings() {
    local block=
    [ -n "${3:-}" ] && block="Bloc=$3\r\n"
    printf '[General]\r\nFichier=hosts.txt\r\nDefaut=127.0.0.1 localhost\r\nEditeur=\r\n'"$block"'\r\n'`
          `'[Serveur]\r\nApache=\r\nRoot=C:\\www\\\r\nEmail=webmaster\r\nAuto=%s\r\n\r\n'`
          `'[Proxy]\r\nProxy=\r\nIconeProxy= \r\nProxyAuto=Non\r\n' "${2:-Non}" > "$1"
}

# --- A private X server -------------------------------------------------------

xvfb_pid=

# display_told <file>: has our Xvfb, still running, written the number of
# the display it took into the file (a line of digits)?
display_told() {
    kill -0 "$xvfb_pid" 2>/dev/null && grep -qx '[0-9][0-9]*' "$1"
}

# serves <display>: does an X server answer there?
serves() { xdpyinfo -display "$1" >/dev/null; }

# start_xvfb <log> [Xvfb option...]: starts Xvfb on a display it finds free
# itself (-displayfd: the server takes the first display no other server
# holds, and writes its number once it accepts connections), and waits until
# it serves; sets $display (":n") and $xvfb_pid, or returns 1. -noreset: a
# server that resets when its last client leaves (the readiness probe)
# refuses the program's connection if it comes during the reset.
start_xvfb() {
    # A range of display numbers before the log (":first :last", as callers
    # once gave) is passed over: the server finds a free display itself.
    [[ ${1:-} =~ ^[0-9]+$ && ${2:-} =~ ^[0-9]+$ ]] && shift 2
    local log=$1 told=$1.display
    shift
    display=
    : > "$told"
    Xvfb -displayfd 3 "$@" -nolisten tcp -noreset -screen 0 1024x768x24 3>"$told" >"$log" 2>&1 &
    xvfb_pid=$!
    if wait_for 10 display_told "$told" && wait_for 10 serves ":$(head -n 1 "$told")"; then
        display=:$(head -n 1 "$told")
        return 0
    fi
    stop_process "$xvfb_pid"
    xvfb_pid=
    return 1
}

# x_session_env <runtime directory>: the environment of a program on
# $display, with no session bus (neither the host's nor one started on this
# display) and its own runtime directory.
x_session_env() {
    export DISPLAY=$display
    unset QT_QPA_PLATFORM WAYLAND_DISPLAY
    export DBUS_SESSION_BUS_ADDRESS=disabled:
    export XDG_RUNTIME_DIR=$1
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
}

# namespace_xvfb [Xvfb option...], inside: starts Xvfb on a free display
# (start_xvfb, its log in $work/xvfb.log) and the environment of a program on
# it (x_session_env, the runtime directory in $work); when it cannot, counts a
# failure, shows the log and finishes.
namespace_xvfb() {
    [[ ${1:-} =~ ^[0-9]+$ && ${2:-} =~ ^[0-9]+$ ]] && shift 2  # a range, as for start_xvfb
    if ! start_xvfb "$work/xvfb.log" "$@"; then
        fail "start Xvfb on a free display"
        cat "$work/xvfb.log" 2>/dev/null
        namespace_finish
    fi
    x_session_env "$work/runtime"
}

# --- The program and its windows ----------------------------------------------

app_pid=

# start_app <directory> <log> <command...>: runs the command in the
# directory, in the background, its output in the log; sets $app_pid.
start_app() {
    local dir=$1 log=$2
    shift 2
    (cd "$dir" && exec "$@") >"$log" 2>&1 &
    app_pid=$!
}

# running: is the program still running? A process that has ended but is not
# yet waited for still answers kill -0, so look at its state.
running() {
    local state
    state=$(sed 's/.*) //' "/proc/$app_pid/stat" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "${state%% *}" != Z ]
}
stopped() { ! running; }

# session_cleanup: ends the program and the X server.
session_cleanup() {
    stop_process "$app_pid"
    stop_process "$xvfb_pid"
}

# windows_named <title>: the ids of the visible windows whose title is
# exactly that.
windows_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null; }

# first_window <title>: sets $win to the first visible window of that title;
# fails when there is none.
first_window() {
    win=$(windows_named "$1" | head -n 1)
    [ -n "$win" ]
}

# wait_for_window <title> <log>, inside the namespace: waits up to 30 s for
# the program's window (sets $win), or for the end of a program that fails
# to start. Counts the window's showing; when it does not, shows the log and
# finishes.
wait_for_window() {
    local title=$1 log=$2
    win=
    window_or_end() { first_window "$title" || stopped; }
    wait_for 30 window_or_end
    if [ -z "$win" ]; then
        fail "the window \"$title\" appears"
        cat "$log"
        namespace_finish
    fi
    pass "the window \"$title\" appears"
}

# box_shows: is a message box of the program (an information or a failure)
# showing? no_box: is none?
box_shows() { [ -n "$(windows_named ORMEAU)" ]; }
no_box() { ! box_shows; }

# window_origin <window>: sets $origin_x and $origin_y to the top left of its
# client area (and X, Y, WIDTH, HEIGHT to its geometry).
window_origin() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    origin_x=$X
    origin_y=$Y
}

# --- The window's controls, by role -------------------------------------------

declare -A control_place

# read_control_places <program>: reads where each control of the window
# stands from the program's own table, as ormeau_control_places prints it:
# ${control_place[role]} is "left top width height", in pixels from the top
# left of the window's client area. Fails when it reads nothing.
read_control_places() {
    local role place
    while read -r role place; do control_place[$role]=$place; done < <("$1")
    [ "${#control_place[@]}" -gt 0 ]
}

# namespace_control_places, inside: read_control_places from $places; when it
# reads nothing, counts a failure and finishes.
namespace_control_places() {
    if ! read_control_places "$places"; then
        fail "read where the window's controls stand ($places)"
        namespace_finish
    fi
}

# point_at <role> [<dx> <dy>] [-- xdotool command...]: moves the pointer to the
# centre of the control of that role (or <dx>, <dy> pixels from its top left),
# positions from the window's origin ($origin_x, $origin_y), then runs the
# further xdotool commands (say, click 1) in the same xdotool run.
point_at() {
    local left top width height x y
    read -r left top width height <<< "${control_place[$1]:?no control of role $1}"
    shift
    x=$((left + width / 2)) y=$((top + height / 2))
    if [ $# -ge 2 ] && [ "$1" != -- ]; then
        x=$((left + $1)) y=$((top + $2))
        shift 2
    fi
    [ "${1:-}" = -- ] && shift
    xdotool mousemove --sync $((origin_x + x)) $((origin_y + y)) "$@"
}

# click_control <role>: a left click at the centre of the control of that role.
click_control() { point_at "$1" -- click 1; }
