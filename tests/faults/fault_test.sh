#!/usr/bin/env bash
# Fault injection into the real programs: for each operation that writes (a
# save, hosts.ini at shut-down, the load and the emptying of the system hosts
# file), every system call made on those files is once made to fail and once
# followed by a kill of the process. After each run, and again after a
# restart, the files must hold:
#   - the list: the whole old or the whole new list (in place on a bind mount:
#     or else hosts.bak holds the whole old list);
#   - hosts.bak: a whole earlier list, and the old list as soon as the new one
#     stands under the list's name;
#   - hosts.ini and the system hosts file: the whole old or new content;
#   - no temporary file after the restart;
# and a failure that left the work undone, or a failed flush, must have been
# reported; a save that failed and left the old list under its name leaves
# hosts.bak as it was too (unless the list is rewritten in place).
# In each operation without faults, every file written is flushed before it
# takes its name (a rename or a link), and the directory is flushed after.
#
# Usage: fault_test.sh DRIVER WINDOW SHIM PLAYER
#   DRIVER  the fault driver (real core and platform, no window)
#   WINDOW  the ormeau program (run on Qt's offscreen platform)
#   SHIM    the LD_PRELOAD library that fails and kills
#   PLAYER  the LD_PRELOAD library that plays the window's user: its start-up
#           loads the list, then it adds an entry, saves ("✓ Enregistrer"),
#           empties the system hosts file ("Vider Hosts Windows") and closes
set -uo pipefail
driver=$(realpath "$1") window=$(realpath "$2") shim=$(realpath "$3") player=$(realpath "$4")

if [ -z "${ORMEAU_FAULT_IN_NAMESPACE:-}" ]; then
    # A private mount namespace gives the window its own /etc/hosts and lets
    # files be bind-mounted; without one, those cases cannot run.
    if [ "$(id -u)" -eq 0 ] && unshare --mount true 2>/dev/null; then
        exec env ORMEAU_FAULT_IN_NAMESPACE=1 unshare --mount bash "$0" "$@"
    fi
    export ORMEAU_FAULT_IN_NAMESPACE=none
fi
if [ "$ORMEAU_FAULT_IN_NAMESPACE" = 1 ] && ! mount --make-rprivate /; then
    ORMEAU_FAULT_IN_NAMESPACE=none  # nothing is mounted where it could be seen outside
fi

# A run ends by itself; this limit only ends one that hangs (a failure),
# long, and scaled by ORMEAU_TEST_PATIENCE on a slower machine.
hung=$((300 * ${ORMEAU_TEST_PATIENCE:-1}))
top=$(mktemp -d)
shm=
etc_mounted=
cleanup() {
    umount -q "$top/w/hosts.txt" 2>/dev/null
    [ -n "$etc_mounted" ] && umount -q /etc
    [ -n "$shm" ] && rm -rf "$shm"
    rm -rf "$top"
}
trap cleanup EXIT
w=$top/w sys=$top/sys ref=$top/ref
if [ -d /dev/shm ] && shm=$(mktemp -d /dev/shm/ormeau-faults.XXXXXX); then :; else shm=; fi

runs=0 failed=0 restarted=
# What the player does in the window.
clicks="addressEdit=10.9.8.7,nameEdit=fenetre.test,addButton,saveButton,emptyHostsButton,proxyCheck"
fail() {
    echo "FAIL: $*"
    failed=$((failed + 1))
}

# Contents: lists of CR LF lines larger than one write piece (256 KiB).
lines() {  # lines PREFIX COUNT
    awk -v p="$1" -v n="$2" 'BEGIN { for (i = 0; i < n; i++) printf "127.0.0.1 %s%05d.test\r\n", p, i }'
}
mkdir -p "$ref"
lines ancien 9000 >"$ref/old-list"
lines tresancien 50 >"$ref/old-bak"
lines systeme 4000 >"$ref/old-sys"
printf '127.0.0.1 localhost\r\n' >"$ref/default-sys"
printf '127.0.0.1 localhost\r\n10.9.8.7 fenetre.test\r\n' >"$ref/default-list"

# --- One scenario: how the files are laid out ---------------------------------
# scenario: plain | symlink | otherfs | bindlist | window
# operation: save | shutdown | load | empty (window: load at start, close)
list_path() {
    case $scenario in
        symlink) echo "$w/depot/liste" ;;
        otherfs) echo "$shm/hosts.txt" ;;
        bindlist) echo "$top/monte" ;;
        *) echo "$w/hosts.txt" ;;
    esac
}
sys_file() {
    if [ "$scenario" = window ]; then echo /etc/hosts; else echo "$sys/hosts"; fi
}

prepare() {
    umount -q "$w/hosts.txt" 2>/dev/null
    rm -rf "$w" "$sys" "$top/monte"
    [ -n "$shm" ] && rm -rf "${shm:?}"/* "${shm:?}"/.[!.]* 2>/dev/null
    mkdir -p "$w" "$sys"
    local fichier=hosts.txt auto=Non
    [ "$scenario" = otherfs ] && fichier=$shm/hosts.txt
    [ "$scenario" = window ] && auto=Oui
    printf '[General]\r\nFichier=%s\r\nDefaut=127.0.0.1 localhost\r\nEditeur=\r\n\r\n[Serveur]\r\nApache=\r\nConf=\r\nRoot=C:\\www\\\r\nEmail=ancien\r\nAuto=%s\r\n' \
        "$fichier" "$auto" >"$w/hosts.ini"
    cp "$ref/old-ini" "$w/hosts.ini" 2>/dev/null || cp "$w/hosts.ini" "$ref/old-ini"
    cp "$ref/old-bak" "$w/hosts.bak"
    case $scenario in
        symlink)
            mkdir -p "$w/depot"
            cp "$ref/old-list" "$w/depot/liste"
            ln -s depot/liste "$w/hosts.txt"
            ;;
        otherfs) cp "$ref/old-list" "$shm/hosts.txt" ;;
        bindlist)
            cp "$ref/old-list" "$top/monte"
            : >"$w/hosts.txt"
            mount --bind "$top/monte" "$w/hosts.txt"
            ;;
        *) cp "$ref/old-list" "$w/hosts.txt" ;;
    esac
    cp "$ref/old-sys" "$(sys_file)"
}

# The paths whose system calls count.
fault_paths() {
    local p="$w/:=$w:$sys/:=$sys"
    [ -n "$shm" ] && p="$p:$shm/:=$shm"
    [ "$scenario" = bindlist ] && p="$p:$top/monte"
    [ "$scenario" = window ] && p="$p:/etc/hosts:/etc/.hosts.:=/etc"
    echo "$p"
}

# Runs the operation, with the shim when given ACTION and AT; its output in
# $top/out, the shim's log in $top/log; returns its exit code.
run() {  # run [ACTION AT]
    rm -f "$top/log"
    local env=()
    if [ $# -eq 2 ]; then
        env=(LD_PRELOAD="$shim" ORMEAU_FAULT_PATHS="$(fault_paths)" ORMEAU_FAULT_LOG="$top/log"
             ORMEAU_FAULT_ACTION="$1" ORMEAU_FAULT_AT="$2")
    fi
    # (The shell's own note of a killed child goes nowhere.)
    if [ "$scenario" = window ]; then
        if [ $# -eq 2 ]; then
            env[0]="${env[0]}:$player"
        else
            env=(LD_PRELOAD="$player" ORMEAU_FAULT_LOG="$top/log")
        fi
        { (cd "$w" && exec env "${env[@]}" QT_QPA_PLATFORM=offscreen ORMEAU_FAULT_CLICKS="$clicks" \
            timeout "$hung" "$window" >"$top/out" 2>/dev/null); } 2>/dev/null
    else
        { (cd "$w" && exec env "${env[@]}" ORMEAU_FAULT_WAIT_ARM=1 \
            timeout "$hung" "$driver" "$sys" "$operation" >"$top/out" 2>/dev/null); } 2>/dev/null
    fi
}

# The state of every file, compared with the old and the new one.
same() { cmp -s "$1" "$2"; }
state_of() {  # state_of FILE OLD NEW: old | new | other
    if same "$1" "$2"; then echo old; elif same "$1" "$3"; then echo new; else echo other; fi
}

check() {  # check WHAT
    local what=$1 list bak ini sysf
    list=$(state_of "$(list_path)" "$ref/old-list" "$ref/new-list")
    bak=$(state_of "$w/hosts.bak" "$ref/old-bak" "$ref/old-list")
    ini=$(state_of "$w/hosts.ini" "$ref/old-ini" "$ref/new-ini")
    sysf=$(state_of "$(sys_file)" "$ref/old-sys" "$ref/new-sys")
    # A list that could not be read (and said so) is loaded as its one
    # default line: a whole content too. The window loads the list, then
    # empties the file: each stands whole in turn.
    [ "$sysf" = other ] && same "$(sys_file)" "$ref/default-sys" && sysf=default
    [ "$sysf" = other ] && [ "$scenario" = window ] && same "$(sys_file)" "$ref/old-list" && sysf=loaded
    if [ "$sysf" = other ] && [ -n "$restarted" ]; then  # the restart loaded the list it found
        same "$(sys_file)" "$ref/new-list" || same "$(sys_file)" "$ref/default-list" && sysf=loaded
    fi
    # And the window then saves that default line with its new entry.
    [ "$list" = other ] && [ "$scenario" = window ] && same "$(list_path)" "$ref/default-list" && list=default
    if [ "$list" = other ]; then
        if [ "$scenario" = bindlist ] && [ "$bak" = new ]; then
            :  # rewritten in place: the backup holds the whole old list
        else
            fail "$what: the list is torn or gone"
        fi
    fi
    [ "$bak" = other ] && fail "$what: hosts.bak holds no whole earlier list"
    if { [ "$operation" = save ] || [ "$operation" = window ]; } && [ "$list" = new ] && [ "$bak" != new ]; then
        fail "$what: the new list stands without the old one as hosts.bak"
    fi
    [ "$ini" = other ] && fail "$what: hosts.ini is torn or gone"
    [ "$sysf" = other ] && fail "$what: the system hosts file is torn or gone"
    [ -L "$w/hosts.txt" ] || [ "$scenario" != symlink ] || fail "$what: the symlink was replaced"
    done_state="$list $bak $ini $sysf"
}

# Whether the operation's work is done, from the states check found.
complete() {
    case $operation in
        save) [ "$done_state" = "new new old old" ] ;;
        shutdown) [ "$(echo "$done_state" | cut -d' ' -f3)" = new ] ;;
        load | empty) [ "$(echo "$done_state" | cut -d' ' -f4)" = new ] ;;
        window) [ "$done_state" = "new new new new" ] ;;
    esac
}

reported() {
    if [ "$scenario" = window ]; then grep -q '^DIALOG Erreur' "$top/log" 2>/dev/null; else grep -q '^FAILURE' "$top/out"; fi
}

# The order of the calls in the log: a file written is flushed before it is
# renamed or linked, and the directory of every new name is flushed after it.
flush_order() {
    awk '
        $2 == "write" || $2 == "pwrite" { wrote[$4] = $1 }
        $2 == "fsync" || $2 == "fdatasync" { synced[$4] = $1; delete pending[$4] }
        $2 == "rename" || $2 == "link" {
            if (($3 in wrote) && !(synced[$3] > wrote[$3])) print $2 " of " $3 " before its flush"
            dir = $4
            sub(/\/[^\/]*$/, "", dir)
            pending[dir] = $2 " to " $4
        }
        END { for (d in pending) print "no flush of " d " after the " pending[d] }
    ' "$top/log"
}

leftovers() {
    find "$w" "$sys" ${shm:+"$shm"} -name '.*.tmp' 2>/dev/null
    [ "$scenario" = window ] && find /etc -maxdepth 1 -name '.hosts.*.tmp'
}

scenario_run() {  # scenario_run SCENARIO OPERATION
    scenario=$1 operation=$2
    # ORMEAU_FAULT_ONLY=SCENARIO/OPERATION runs that one alone.
    [ -n "${ORMEAU_FAULT_ONLY:-}" ] && [ "$ORMEAU_FAULT_ONLY" != "$1/$2" ] && return
    local name="$scenario/$operation" n k action code call
    # The expected new contents, from a run without faults.
    rm -f "$ref/old-ini"
    prepare
    run fail 0
    cp "$(list_path)" "$ref/new-list"
    [ "$operation" = save ] || [ "$operation" = window ] || cp "$ref/old-list" "$ref/new-list"
    cp "$w/hosts.ini" "$ref/new-ini"
    cp "$(sys_file)" "$ref/new-sys"
    if [ "$operation" = save ] || [ "$operation" = window ]; then
        same "$ref/new-list" "$ref/old-list" && fail "$name: the save wrote nothing"
    fi
    # Every counted call of the operation.
    prepare
    run fail 0
    n=$(grep -c '^[0-9]' "$top/log" 2>/dev/null)
    [ "${n:-0}" -gt 0 ] || { fail "$name: no system call counted"; return; }
    local order
    order=$(flush_order)
    [ -z "$order" ] || fail "$name: $(echo "$order" | tr '\n' ';')"
    for ((k = 1; k <= n; k++)); do
        for action in fail kill; do
            runs=$((runs + 1))
            prepare
            run "$action" "$k"
            code=$?
            call=$(grep "^$k " "$top/log" | cut -d' ' -f2-)
            local what="$name $action at $k ($call)"
            [ "$action" = kill ] && [ "$code" -ne 137 ] && fail "$what: not killed (exit $code)"
            check "$what"
            if [ "$action" = fail ] && ! reported; then
                complete || fail "$what: left undone and not reported"
                case $call in fsync*) fail "$what: a failed flush not reported" ;; esac
            fi
            if [ "$action" = fail ] && reported && [ "$scenario" != bindlist ] &&
                [ "${done_state%% *}" = old ] && [ "$(echo "$done_state" | cut -d' ' -f2)" != old ]; then
                fail "$what: the save failed, the old list stands, but hosts.bak was replaced"
            fi
            # The restart: the start-up alone, no faults.
            if [ "$scenario" = window ]; then
                # The window again, untouched: its start-up loads, its close writes.
                clicks= run
                restarted=1
            else
                (cd "$w" && "$driver" "$sys" start >/dev/null 2>&1)
            fi
            check "$what, after a restart"
            restarted=
            [ -z "$(leftovers)" ] || fail "$what: temporaries left after a restart: $(leftovers | tr '\n' ' ')"
        done
    done
    echo "ok: $name ($n calls)"
}

# A list larger than memory allows: said, not an abort.
memory_check() {
    [ -n "${ORMEAU_FAULT_ONLY:-}" ] && [ "$ORMEAU_FAULT_ONLY" != memory ] && return
    scenario=plain operation=start
    prepare
    truncate -s 400M "$w/hosts.txt"
    local code
    (cd "$w" && ulimit -v 262144 && exec "$driver" "$sys" start >"$top/out" 2>&1)
    code=$?
    runs=$((runs + 1))
    if grep -q '^FAILURE 7 hosts.txt$' "$top/out" && [ "$code" -eq 1 ]; then
        echo "ok: a list larger than memory is said (\"Mémoire insuffisante\")"
    else
        fail "a list larger than memory: exit $code, $(head -c 300 "$top/out")"
    fi
}

# Saves the real program refuses at once, changing nothing: a hosts.bak that
# is a FIFO (never opened: nothing waits) or leads to the list itself, and a
# list that may not be replaced (immutable, where chattr works).
refusal_check() {
    [ -n "${ORMEAU_FAULT_ONLY:-}" ] && [ "$ORMEAU_FAULT_ONLY" != refusals ] && return
    scenario=plain operation=save
    local how number code
    for how in fifo symlink hardlink immutable; do
        prepare
        rm -f "$w/hosts.bak"
        number=1001
        case $how in
            fifo) mkfifo "$w/hosts.bak" ;;
            symlink) ln -s hosts.txt "$w/hosts.bak" ;;
            hardlink) ln "$w/hosts.txt" "$w/hosts.bak" ;;
            immutable)
                cp "$ref/old-bak" "$w/hosts.bak"
                chattr +i "$w/hosts.txt" 2>/dev/null || { echo "SKIP: no chattr here"; continue; }
                number=70
                ;;
        esac
        runs=$((runs + 1))
        (cd "$w" && exec timeout "$hung" "$driver" "$sys" save >"$top/out" 2>&1)
        code=$?
        [ "$how" = immutable ] && chattr -i "$w/hosts.txt"
        if [ "$code" -eq 124 ]; then
            fail "a save with $how: it waited"
        elif ! grep -q "^FAILURE $number " "$top/out"; then
            fail "a save with $how: not refused with $number ($(head -c 200 "$top/out"))"
        elif ! same "$w/hosts.txt" "$ref/old-list"; then
            fail "a save with $how: the list changed"
        elif [ "$how" = immutable ] && ! same "$w/hosts.bak" "$ref/old-bak"; then
            fail "a save with $how: hosts.bak changed"
        elif [ -n "$(leftovers)" ]; then
            fail "a save with $how: temporaries left: $(leftovers | tr '\n' ' ')"
        else
            echo "ok: a save with hosts.bak or the list out of reach ($how) is refused, nothing changed"
        fi
    done
}

start=$SECONDS
memory_check
refusal_check
scenario_run plain save
scenario_run symlink save
if [ -n "$shm" ]; then scenario_run otherfs save; else echo "SKIP: no /dev/shm: no second file system"; fi
scenario_run plain shutdown
scenario_run plain load
scenario_run plain empty
if [ "$ORMEAU_FAULT_IN_NAMESPACE" = 1 ]; then
    scenario_run bindlist save
    # The window program's own /etc: an overlay whose writes stay here.
    mkdir -p "$top/etc-up" "$top/etc-work"
    if mount -t overlay overlay -o "lowerdir=/etc,upperdir=$top/etc-up,workdir=$top/etc-work" /etc; then
        etc_mounted=1
        scenario_run window window
    else
        fail "no overlay over /etc for the window program"
    fi
else
    echo "SKIP: no private mount namespace: the bind-mount and window cases did not run"
fi
echo "$runs runs, $failed failures, $((SECONDS - start)) s"
[ "$failed" -eq 0 ]
