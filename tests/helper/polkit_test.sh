#!/usr/bin/env bash
# The helper's hosts jobs against the real pkexec, polkitd and system bus.
#
# Usage: polkit_test.sh <build directory> [<box log library>]
#
# In a private mount and PID namespace (polkit_namespace.sh) with the project
# installed, a stand-in bound over /etc/hosts, a test user, a polkit rule
# whose answer each case sets and a private system bus: the helper is run as
# root and through pkexec as the test user, and the window is driven as that
# user under Xvfb. With the library (box_log.cpp) the window cases read the
# text of the boxes the program shows too.
#
# Fails when a tool that scripts/setup.sh installs is missing; exits 77
# (skipped) only where the machine cannot make the namespaces (not root).
set -uo pipefail
export LC_ALL=C

. "$(dirname "$0")/../support/session.sh"
. "$(dirname "$0")/polkit_namespace.sh"
polkit_tools+=(Xvfb xdotool xdpyinfo /usr/bin/python3 setfattr getfattr)
[ "${1:-}" = --inside ] || polkit_enter "$0" "${1:?usage: $0 <build directory> [<box log library>]}" \
    "${2:-}"

# --- Inside the namespace ---------------------------------------------------

polkit_begin "$@"

# The helper's input: the mode, an LF, the length, an LF, the content, as
# the program's own function frames it. The refusals of a lying or missing
# length or mode below are malformed on purpose, so framed by hand.
in=$scratch/in
framed() { printf '%s' "$1" | "$build/tests/ormeau_job_input" request "${2:-remplacer}" > "$in"; }
hosts_is() { [ "$(cat /etc/hosts; echo x)" = "$1"x ]; }
reset_hosts() { printf '%s' "$original" > /etc/hosts; }
inode() { stat -c %i "$1"; }

out=$scratch/out
err=$scratch/err
# run <expected status> <description> <command...>, with the input in $in.
run() {
    local want=$1 what=$2
    shift 2
    "$@" <"$in" >"$out" 2>"$err"
    local got=$?
    if [ "$got" -eq "$want" ]; then
        pass "$what (status $got)"
    else
        fail "$what: status $got, $want expected"
        sed 's/^/    /' "$err"
    fi
}
unchanged() { check "$1: /etc/hosts is unchanged" hosts_is "$original"; }

# --- The helper, run directly -----------------------------------------------

new=$'192.0.2.10 essai-un.test\r\n192.0.2.11 essai-deux.test\r\n'
framed "$new"
run 64 "the helper refuses an argument" "$helper" extra
unchanged "an argument"
run 77 "the helper refuses to run when not root" "${as_user[@]}" "$helper"
unchanged "not root"
printf 'remplacer\n200000000\n' > "$in"
run 66 "the helper refuses a length over its bound before reading" "$helper"
unchanged "a length over the bound"
printf 'remplacer\n%s\n%s' 1000 "$new" > "$in"
run 65 "the helper refuses input shorter than its length" "$helper"
unchanged "a short input"
printf 'remplacer\n%s\n%sMORE' "${#new}" "$new" > "$in"
run 65 "the helper refuses input longer than its length" "$helper"
unchanged "a long input"
printf 'remplacer\n%s' "$new" > "$in"
run 65 "the helper refuses input with no length" "$helper"
unchanged "no length"
# An empty length line is no length of 0: nothing may empty the file.
for empty in 'remplacer\n\n' 'remplacer\n\n\n' 'remplacer\n \n'; do
    printf "$empty" > "$in"
    run 65 "the helper refuses the length line '$empty'" "$helper"
    unchanged "the length line '$empty'"
done
printf '%s\n%s' "${#new}" "$new" > "$in"
run 65 "the helper refuses input with no mode" "$helper"
unchanged "no mode"
framed "$new" ecrire
run 65 "the helper refuses an unknown mode" "$helper"
unchanged "an unknown mode"
framed "$new" "$(head -c 100000 /dev/zero | tr '\0' x)"
run 65 "the helper refuses a mode longer than any job's word" "$helper"
check "it says the mode is too long" grep -q 'mode trop long' "$err"
unchanged "a mode too long"

# Block mode: only the program's block changes, from /etc/hosts as it stands.
start_mark='# ORMEAU : début des hôtes de la liste'
end_mark='# ORMEAU : fin'
blocked=$original$start_mark$'\n192.0.2.10 essai-un.test\n192.0.2.11 essai-deux.test\n'$end_mark$'\n'
framed "$new" bloc
run 0 "the helper writes the block into /etc/hosts" "$helper"
check "the block is appended, LF ended, the machine's lines kept" hosts_is "$blocked"
check "getent finds a site of the block" getent hosts essai-deux.test
check "getent finds the machine's own name" getent hosts machine-essai
printf '192.0.2.99\tautre-outil.test\n' >> /etc/hosts
framed "$new" bloc
run 0 "the helper writes the block again" "$helper"
check "a line another program added is kept" hosts_is "$blocked"$'192.0.2.99\tautre-outil.test\n'
reset_hosts
framed "$blocked" remplacer
"$helper" <"$in" 2>/dev/null
framed "127.0.0.1 localhost" vider-bloc
run 0 "the helper removes the block" "$helper"
check "without the block, /etc/hosts is the machine's file byte for byte" hosts_is "$original"
for bad in $'192.0.2.1 a.test\n' $'192.0.2.1 a.test\r\n192.0.2.2 b\rc.test\r\n' '192.0.2.1 a.test'; do
    framed "$bad" bloc
    run 65 "the helper refuses list lines not each ended by CR LF" "$helper"
done
framed $'127.0.0.1 localhost\n6.6.6.6 bank.test' vider-bloc
run 65 "the helper refuses a default line of two lines" "$helper"
# A list line that reads as a mark would end the block or start another.
for mark in "$end_mark" "$start_mark"; do
    framed $'192.0.2.1 a.test\r\n'"$mark"$'\r\n192.0.2.2 b.test\r\n' bloc
    run 65 "the helper refuses a list line that reads as a mark of the block" "$helper"
    check "the helper says the list's line reads as a mark" grep -q 'marque du bloc' "$err"
done
unchanged "list lines out of form"
printf '%s%s\n' "$original" "$start_mark" > /etc/hosts
framed "$new" bloc
run 76 "the helper refuses a damaged block" "$helper"
check "the helper names the damaged line" grep -q 'ligne 4' "$err"
check "a damaged block leaves /etc/hosts as it was" hosts_is "$original$start_mark"$'\n'
reset_hosts

framed "$new"
before=$(inode /etc/hosts)
run 0 "the helper writes the bound /etc/hosts as root" "$helper"
check "the helper wrote the content" hosts_is "$new"
check "the bound file keeps its inode" test "$(inode /etc/hosts)" = "$before"
reset_hosts

# A pipe on standard input is read, not mapped: the same checks hold.
framed "$new"
check "the helper reads the content from a pipe" bash -c 'cat "$1" | "$2"' sh "$in" "$helper"
check "the piped content is written" hosts_is "$new"
reset_hosts
check "a pipe shorter than its length is refused" \
    bash -c 'head -c 20 "$1" | "$2" 2>/dev/null; [ $? -eq 65 ]' sh "$in" "$helper"
check "a pipe longer than its length is refused" \
    bash -c '{ cat "$1"; echo more; } | "$2" 2>/dev/null; [ $? -eq 65 ]' sh "$in" "$helper"
unchanged "a bad pipe"

# /etc/hosts as a symlink, a FIFO, on a full disk: each refused, nothing changed.
umount /etc/hosts
target=$scratch/target
printf '%s' "$original" > "$target"
rm -f /etc/hosts && ln -s "$target" /etc/hosts
run 73 "the helper refuses /etc/hosts as a symlink" "$helper"
check "the symlink's target is unchanged" cmp -s "$target" <(printf '%s' "$original")
check "the helper names the errno (ELOOP)" grep -q 'errno 40' "$err"
rm -f /etc/hosts && mkfifo -m 644 /etc/hosts
run 73 "the helper refuses /etc/hosts as a FIFO, without waiting" "$helper"
check "the helper names the errno (EINVAL)" grep -q 'errno 22' "$err"
rm -f /etc/hosts

# Replaced by rename where it can be: owner, mode and extended attributes kept.
printf '%s' "$original" > /etc/hosts
chown "$user:$user" /etc/hosts && chmod 640 /etc/hosts
setfattr -n user.ormeau -v garde /etc/hosts || fail "set an extended attribute on /etc/hosts"
run 0 "the helper replaces an unbound /etc/hosts" "$helper"
check "the replaced file holds the content" hosts_is "$new"
check "the replaced file keeps its owner and mode" \
    test "$(stat -c '%U %a' /etc/hosts)" = "$user 640"
check "the replaced file keeps its extended attributes" \
    test "$(getfattr --only-values -n user.ormeau /etc/hosts 2>/dev/null)" = garde
printf '%s' "$original" > /etc/hosts
# A program that takes no lock appends its line while the helper writes a
# plain /etc/hosts (one bind-mounted is rewritten in place, and a line
# appended during that rewrite lands after it, kept as well): the
# helper is stopped right after its first flush (strace), the line comes
# meanwhile, and the helper, seeing the file changed before its rename,
# splices the block again from the file as it is then.
need_tools strace
framed "$new" bloc
# LeakSanitizer's check at exit needs to trace the process itself, which
# strace already does: a sanitizer build leaves it out here.
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    strace -f -qq -o "$scratch/trace" -e trace=fsync -e inject=fsync:signal=SIGSTOP:when=1 \
    "$helper" <"$in" 2>"$err" &
writer=$!
# The helper stopped right after its first flush, before its rename: the line
# goes in then, and the helper goes on.
until grep -q 'stopped by SIGSTOP' "$scratch/trace" 2>/dev/null; do sleep 0.01; done
printf '10.8.0.7\tpendant.test\n' >> /etc/hosts
kill -CONT "$(awk '/stopped by SIGSTOP/ { print $1; exit }' "$scratch/trace")"
wait "$writer"
check "the helper held in its write ends well" test $? -eq 0
check "a line appended during the helper's write is kept" \
    hosts_is "$original"$'10.8.0.7\tpendant.test\n'"$start_mark"$'\n192.0.2.10 essai-un.test\n192.0.2.11 essai-deux.test\n'"$end_mark"$'\n'
rm -f /etc/hosts && touch /etc/hosts && mount --bind "$stand_in" /etc/hosts
reset_hosts

mkdir -p "$scratch/small"
mount -t tmpfs -o size=64k tmpfs "$scratch/small"
printf '%s' "$original" > "$scratch/small/hosts"
mount --bind "$scratch/small/hosts" /etc/hosts
big=$(head -c 200000 /dev/zero | tr '\0' 'x')
framed "$big"
run 73 "the helper reports a full disk" "$helper"
check "the helper names the errno (ENOSPC)" grep -q 'errno 28' "$err"
unchanged "a full disk"
umount /etc/hosts

# Two writers at once: the file ends as one of the two, whole.
lines() { for i in $(seq 1 20000); do printf '192.0.2.%d %s-%d.test\r\n' $((i % 250)) "$1" "$i"; done; }
lines un > "$scratch/a"
lines deux > "$scratch/b"
{ echo remplacer; stat -c %s "$scratch/a"; cat "$scratch/a"; } > "$scratch/a.in"
{ echo remplacer; stat -c %s "$scratch/b"; cat "$scratch/b"; } > "$scratch/b.in"
for round in 1 2 3; do
    "$helper" < "$scratch/a.in" & one=$!
    "$helper" < "$scratch/b.in" & two=$!
    wait "$one"; s1=$?
    wait "$two"; s2=$?
    if [ "$s1$s2" = 00 ] && { cmp -s /etc/hosts "$scratch/a" || cmp -s /etc/hosts "$scratch/b"; }; then
        pass "two writers at once, round $round: one whole content"
    else
        fail "two writers at once, round $round (status $s1 $s2)"
    fi
done
reset_hosts

# --- Through pkexec, as the test user ----------------------------------------

# The installed action, as polkitd reads it.
pkaction --verbose --action-id org.example.ormeau.hosts.write >"$out" 2>"$err"
check "polkitd knows the action, for the helper's installed path" \
    grep -q "org.freedesktop.policykit.exec.path -> $helper\$" "$out"
check "the action asks an active session for the administrator, kept a while" \
    grep -q 'implicit active: *auth_admin_keep' "$out"
check "the action refuses inactive and other sessions" \
    bash -c 'grep -q "implicit any: *no" "$1" && grep -q "implicit inactive: *no" "$1"' sh "$out"
check "the action's message says in French what the password allows" grep -q \
    "<message xml:lang=\"fr\">Une authentification est nécessaire pour écrire le bloc d'ORMEAU dans /etc/hosts et son propre site d'Apache.*autorité de certification locale : rien d'autre du système" \
    /usr/share/polkit-1/actions/org.example.ormeau.hosts.policy

framed "$new"
before=$(inode /etc/hosts)
verdict yes
run 0 "pkexec runs the helper for the user when the rule allows it" \
    "${as_user[@]}" pkexec --disable-internal-agent "$helper"
check "the user's write holds the content" hosts_is "$new"
check "the user's write keeps the inode" test "$(inode /etc/hosts)" = "$before"
check "the user's write keeps owner root and mode 644" \
    test "$(stat -c '%U %a' /etc/hosts)" = "root 644"
check "getent answers for a name of the list" \
    test "$(getent -s files hosts essai-deux.test | awk '{print $1}')" = 192.0.2.11
reset_hosts

# The caller's limits pass through pkexec: a file-size limit below the new
# content's size never kills the helper half-way through its rewrite in
# place nor leaves the file torn. A soft limit is lifted; a hard one too
# where root may (CAP_SYS_RESOURCE), else the write is refused whole.
lines limite | head -n 300 > "$scratch/limited"
{ echo remplacer; stat -c %s "$scratch/limited"; cat "$scratch/limited"; } > "$in"
before=$(inode /etc/hosts)
run 0 "under the caller's 'ulimit -S -f 2', pkexec's helper writes the whole list" \
    "${as_user[@]}" bash -c 'ulimit -S -f 2 && exec pkexec --disable-internal-agent "$1"' sh "$helper"
check "under 'ulimit -S -f 2', /etc/hosts holds the whole new list" \
    cmp -s /etc/hosts "$scratch/limited"
check "under 'ulimit -S -f 2', the bound file keeps its inode" test "$(inode /etc/hosts)" = "$before"
reset_hosts
run 0 "under 'ulimit -S -f 2 -n 8' as root, the helper writes the whole list" \
    bash -c 'ulimit -S -f 2 -n 8 && exec "$1"' sh "$helper"
check "under 'ulimit -S -f 2 -n 8', /etc/hosts holds the whole new list" \
    cmp -s /etc/hosts "$scratch/limited"
reset_hosts
if bash -c 'ulimit -H -f 2 && ulimit -H -f unlimited' 2>/dev/null; then
    run 0 "under the caller's hard 'ulimit -f 2', pkexec's helper writes the whole list" \
        "${as_user[@]}" bash -c 'ulimit -f 2 && exec pkexec --disable-internal-agent "$1"' sh "$helper"
    check "under a hard 'ulimit -f 2', /etc/hosts holds the whole new list" \
        cmp -s /etc/hosts "$scratch/limited"
else
    run 73 "under a hard 'ulimit -f 2' that root may not lift, the helper refuses the write" \
        "${as_user[@]}" bash -c 'ulimit -f 2 && exec pkexec --disable-internal-agent "$1"' sh "$helper"
    check "the helper names the errno (EFBIG)" grep -q 'errno 27' "$err"
    unchanged "a hard file-size limit"
fi
reset_hosts
framed "$new"

verdict no
run 127 "pkexec refuses when the rule says no" "${as_user[@]}" pkexec --disable-internal-agent "$helper"
check "the refusal says \"Not authorized\"" grep -q 'Not authorized' "$err"
unchanged "not authorised"

verdict admin
run 127 "pkexec refuses without an authentication agent" \
    "${as_user[@]}" pkexec --disable-internal-agent "$helper"
check "the refusal says \"No authentication agent found\"" \
    grep -q 'No authentication agent found' "$err"
unchanged "no agent"

# An agent on a pseudo-terminal: the user types their own password, or a
# wrong one.
# The test user runs it: a copy beside the scratch files, as the source tree
# may lie where that user cannot read (under /root, say).
install -m 644 "$(dirname "$0")/tty_agent.py" "$scratch/tty_agent.py"
agent=(/usr/bin/python3 "$scratch/tty_agent.py")
verdict self
run 0 "with the user's password typed into the agent, pkexec runs the helper" \
    "${as_user[@]}" "${agent[@]}" --password mot-de-passe "$in" -- \
    pkexec --disable-internal-agent "$helper"
check "the agent showed the action's message" grep -q "write ORMEAU's own block of /etc/hosts and its own Apache site" "$err"
check "the authenticated write holds the content" hosts_is "$new"
reset_hosts
run 127 "with a wrong password, pkexec refuses" \
    "${as_user[@]}" "${agent[@]}" --password faux "$in" -- pkexec --disable-internal-agent "$helper"
check "the wrong password gives \"Not authorized\"" grep -q 'Not authorized' "$err"
unchanged "a wrong password"

# The user closes the dialog instead: an agent that dismisses each request
# (pkttyagent cannot: Ctrl-C ends it, and pkexec then answers "Not authorized").
install -m 644 "$(dirname "$0")/dismiss_agent.py" "$scratch/dismiss_agent.py"
dismisser=(/usr/bin/python3 "$scratch/dismiss_agent.py")
for asked in self admin; do
    verdict "$asked"
    run 126 "with the dialog dismissed ($asked), pkexec does not run the helper" \
        "${as_user[@]}" "${dismisser[@]}" -- pkexec --disable-internal-agent "$helper"
    check "the agent was asked for the action ($asked)" \
        grep -q "dismissed: Authentication is required to write ORMEAU's own block of /etc/hosts" "$err"
    check "pkexec says \"Request dismissed\" ($asked)" grep -q 'Request dismissed' "$err"
    unchanged "a dismissed dialog ($asked)"
done

verdict yes
ln -s "$helper" "$scratch/helper-link"
run 127 "a symlinked helper path falls back to the generic action and is refused" \
    "${as_user[@]}" pkexec --disable-internal-agent "$scratch/helper-link"
check "the symlinked path asks for the administrator, with no agent to ask" \
    grep -q 'No authentication agent found' "$err"
unchanged "a symlinked helper path"

stop_bus
run 127 "pkexec refuses without a system bus" "${as_user[@]}" pkexec --disable-internal-agent "$helper"
check "the refusal says the authority cannot be reached" grep -q 'Error getting authority' "$err"
unchanged "no system bus"
start_bus || die "restart the system bus"

# --- The window, run as the test user ----------------------------------------

reset_hosts
verdict yes
work=$scratch/home/travail
mkdir -p "$work" "$scratch/home/run"
chmod 700 "$scratch/home/run"
chown "$user:$user" "$scratch/home/run"
write_settings "$work/hosts.ini" Non
list=$'127.0.0.1 localhost\r\n192.0.2.20 fenetre.test\r\n'
printf '%s' "$list" > "$work/hosts.txt"
chown -R "$user:$user" "$work"

trap session_cleanup EXIT
start_xvfb "$scratch/xvfb.log" -ac || die "start Xvfb on a free display"
export DISPLAY=$display

# With the library, the program writes the text of each box it shows into
# $boxes; it loads a copy, as the build may lie where the user cannot read.
boxes=$scratch/home/run/boxes
preload=()
if [ -n "$box_log" ]; then
    install -m 644 "$box_log" "$scratch/box_log.so"
    preload=(LD_PRELOAD="$scratch/box_log.so" ORMEAU_BOX_LOG="$boxes")
fi
start_program() {
    start_app "$work" "$scratch/app.log" "${as_user[@]}" env -i PATH=/usr/bin:/bin LANG=C.UTF-8 \
        HOME="$scratch/home" DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS=disabled: \
        XDG_RUNTIME_DIR="$scratch/home/run" "${preload[@]}" "$program"
}
# box_says <text>: with the library, checks that the last box's text was
# exactly that (its line breaks as spaces).
box_says() {
    [ -n "$box_log" ] || return 0
    local said
    said=$(tail -n 1 "$boxes" 2>/dev/null)
    if [ "$said" = "BOX $1" ]; then
        pass "the box says \"$1\""
    else
        fail "the box says \"$1\""
        echo "    it said: ${said#BOX }"
    fi
}
title='Gestion des hôtes pour Apache'
win=
# The title is UTF-8; the test runs with LC_ALL=C.
window_shows() { LC_ALL=C.UTF-8 first_window "$title"; }
read_control_places "$build/tests/ormeau_control_places" ||
    die "read where the window's controls stand"
# Clicks at the centre of the control of that role.
click() {
    window_origin "$win"
    click_control "$1"
}
resolves() { [ "$(getent -s files hosts "$1" | awk '{print $1}')" = "$2" ]; }

start_program
wait_for 30 window_shows || {
    cat "$scratch/app.log"
    running || echo "    the program has ended"
    ls -la "$work"
    die "the window appears for the test user"
}
pass "the window appears for the test user"
before=$(inode /etc/hosts)
click loadHostsButton
if wait_for 15 hosts_is "$list"; then
    pass "Charger Hosts Windows, as the user, loads the list into /etc/hosts through the helper"
else
    fail "Charger Hosts Windows, as the user, loads the list into /etc/hosts through the helper"
    cat "$scratch/app.log"
fi
check "getent -s files hosts fenetre.test answers 192.0.2.20" resolves fenetre.test 192.0.2.20
check "/etc/hosts keeps its inode, owner root and mode 644" \
    test "$(stat -c '%i %U %a' /etc/hosts)" = "$before root 644"
check "the machine's own lines are kept in hosts-origine, owned by the user" \
    bash -c '[ "$(cat "$1"; echo x)" = "$2"x ] && [ "$(stat -c %U "$1")" = "$3" ]' \
    sh "$work/hosts-origine" "$original" "$user"
check "no failure box after Charger" no_box
click emptyHostsButton
if wait_for 15 hosts_is $'127.0.0.1 localhost\r\n'; then
    pass "Vider Hosts Windows, as the user, leaves only the default line"
else
    fail "Vider Hosts Windows, as the user, leaves only the default line"
fi
check "getent no longer answers for fenetre.test" bash -c '! getent -s files hosts fenetre.test'
check "hosts-origine is not overwritten by a later write" \
    bash -c '[ "$(cat "$1"; echo x)" = "$2"x ]' sh "$work/hosts-origine" "$original"

verdict no
emptied=$'127.0.0.1 localhost\r\n'
click loadHostsButton
if wait_for 15 box_shows; then
    pass "a refusal by polkit is shown in a box"
else
    fail "a refusal by polkit is shown in a box"
fi
box_says "Erreur 1102 : Autorisation refusée par polkit /etc/hosts"
check "the refusal leaves /etc/hosts unchanged" hosts_is "$emptied"
check "the program goes on after the refusal" running
close_box() {
    xdotool key --clearmodifiers Return
    try_for 5 no_box ||
        xdotool search --onlyvisible --name '^ORMEAU$' | head -n 1 | xargs -r xdotool key --window Return
    wait_for 5 no_box
}
check "Return closes the box" close_box

# The user dismisses the dialog: the agent answers for the program's process,
# which starts pkexec itself.
verdict self
"${as_user[@]}" "${dismisser[@]}" --process "$app_pid" >"$scratch/agent.out" 2>"$scratch/agent.err" &
agent_pid=$!
if wait_for 10 grep -q registered "$scratch/agent.out"; then
    pass "an agent that dismisses is registered for the program"
else
    fail "an agent that dismisses is registered for the program"
    cat "$scratch/agent.err"
fi
# The pointer is still over the button: xdotool's mousemove --sync would wait
# for a move that does not come.
xdotool mousemove 0 0
click loadHostsButton
if wait_for 15 box_shows; then
    pass "a dismissed dialog is shown in a box"
else
    fail "a dismissed dialog is shown in a box"
fi
check "the agent was asked by the program's pkexec" grep -q '^dismissed: ' "$scratch/agent.err"
box_says "Erreur 1101 : Authentification annulée par l'utilisateur /etc/hosts"
check "the dismissal leaves /etc/hosts unchanged" hosts_is "$emptied"
check "the program goes on after the dismissal" running
check "Return closes the box of the dismissal" close_box
stop_process "$agent_pid"
kill "$app_pid" 2>/dev/null
wait "$app_pid" 2>/dev/null
app_pid=

# The automatic load at start-up and the emptying at quit take the same route.
verdict yes
reset_hosts
write_settings "$work/hosts.ini" Oui
chown "$user:$user" "$work/hosts.ini"
start_program
wait_for 30 window_shows || { cat "$scratch/app.log"; die "the window appears with Auto=Oui"; }
check "with Auto=Oui, the start-up loads the list through the helper" wait_for 10 hosts_is "$list"
window_origin "$win"
click_control quitButton
if wait_for 15 bash -c '! kill -0 "$1" 2>/dev/null || grep -q "^State:.Z" "/proc/$1/status"' sh "$app_pid"; then
    wait "$app_pid"
    pass "X Quitter ends the program (status $?)"
    app_pid=
else
    fail "X Quitter ends the program"
fi
check "with Auto=Oui, X Quitter empties /etc/hosts through the helper" hosts_is "$emptied"

# Block mode through the same route: the machine's lines stay byte for byte.
reset_hosts
write_settings "$work/hosts.ini" Oui Oui
chown "$user:$user" "$work/hosts.ini"
start_program
wait_for 30 window_shows || { cat "$scratch/app.log"; die "the window appears with Bloc=Oui"; }
in_block() { hosts_is "$original$start_mark"$'\n'"${list//$'\r'/}$end_mark"$'\n'; }
check "with Bloc=Oui, the start-up writes the list's block through the helper" wait_for 10 in_block
check "with Bloc=Oui, getent finds the machine's own name" getent hosts machine-essai
window_origin "$win"
click_control quitButton
if wait_for 15 bash -c '! kill -0 "$1" 2>/dev/null || grep -q "^State:.Z" "/proc/$1/status"' sh "$app_pid"; then
    wait "$app_pid"
    app_pid=
fi
check "with Bloc=Oui, X Quitter removes the block through the helper" hosts_is "$original"

finish
