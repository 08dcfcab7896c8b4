# The journeys' shared start, inside the namespace that polkit_begin
# (tests/helper/polkit_namespace.sh) made: a stock Debian 12 /etc/hosts, the
# test user's session (a runtime directory, Xvfb, the box log) and the window
# started by the menu's command. Sourced after polkit_begin; uses $build,
# $scratch, $user, $as_user and $box_log as it set them.

# journey_begin: the installation prefix, the cleanup at exit (the session,
# Apache, the bus), the stock /etc/hosts, and the user's session.
journey_begin() {
    prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
    trap journey_cleanup EXIT
    mkdir -p -m 1777 /run/lock

    # A stock Debian 12 /etc/hosts, on the file bound over it.
    debian=$'127.0.0.1\tlocalhost\n127.0.1.1\tdebian\n\n# The following lines are desirable for IPv6 capable hosts\n::1     localhost ip6-localhost ip6-loopback\nff02::1 ip6-allnodes\nff02::2 ip6-allrouters\n'
    printf '%s' "$debian" > /etc/hosts

    home=$scratch/home
    run_dir=$home/run
    mkdir -p -m 700 "$run_dir" && chown "$user:$user" "$run_dir"
    start_xvfb "$scratch/xvfb.log" -ac || die "start Xvfb on a free display"
    export DISPLAY=$display
    boxes=$run_dir/boxes
    preload=()
    if [ -n "$box_log" ]; then
        install -m 644 "$box_log" "$scratch/box_log.so"
        preload=(LD_PRELOAD="$scratch/box_log.so" ORMEAU_BOX_LOG="$boxes")
    fi
    work=$home/.config/ormeau
    app_log=$scratch/app.log
    title='Gestion des hôtes pour Apache'
}

# Stops what the test started itself; the namespace's end takes the rest.
journey_cleanup() {
    session_cleanup
    /usr/sbin/apache2ctl stop >/dev/null 2>&1
    stop_bus
}

resolves() { [ "$(getent hosts "$1" | awk '{print $1}')" = "$2" ]; }

# journey_count_authorisations: each authorisation polkit is asked for is
# counted (asked), then left to the test's own rule. polkitd runs as a user
# of its own: the count is a file it may write.
journey_count_authorisations() {
    touch /run/ormeau-test/asked && chmod 666 /run/ormeau-test/asked
    cat > /etc/polkit-1/rules.d/05-ormeau-count.rules <<'RULE'
polkit.addRule(function(action, subject) {
    try {
        polkit.spawn(["/bin/sh", "-c", "echo \"$0\" >> /run/ormeau-test/asked", action.id]);
    } catch (e) {
        polkit.log("cannot count: " + e);
    }
    return polkit.Result.NOT_HANDLED;
});
RULE
    chmod 644 /etc/polkit-1/rules.d/05-ormeau-count.rules
}
asked() { wc -l < /run/ormeau-test/asked 2>/dev/null || echo 0; }

# box_says <text>: with the library, does the last box's text (its line
# breaks as spaces) hold that text?
box_says() {
    [ -n "$box_log" ] || return 0
    local said
    said=$(tail -n 1 "$boxes" 2>/dev/null)
    [[ "$said" == *"$1"* ]] && return 0
    echo "    the box said: ${said#BOX }"
    return 1
}
close_box() {
    xdotool key --clearmodifiers Return
    try_for 5 no_box ||
        xdotool search --onlyvisible --name '^ORMEAU$' | head -n 1 | xargs -r xdotool key --window Return
    wait_for 5 no_box
}

# told_in_a_box: with no notification service (the journeys' session has no
# bus), the window stays up and a box says that Apache is started; Return
# closes it.
told_in_a_box() { wait_for 30 box_shows && box_says "Apache est lancé" && close_box; }

window_shows() { LC_ALL=C.UTF-8 first_window "$title"; }

# journey_start_window: the menu's command, as the test user in their
# session, starts the window (the working directory seeded on its first
# start); the controls' places are read.
journey_start_window() {
    session=("${as_user[@]}" env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME="$home" DISPLAY="$display"
        DBUS_SESSION_BUS_ADDRESS=disabled: XDG_RUNTIME_DIR="$run_dir" "${preload[@]}"
        "$prefix/bin/ormeau-session")
    start_app "$home" "$app_log" "${session[@]}"
    read_control_places "$build/tests/ormeau_control_places" ||
        die "read where the window's controls stand"
    if ! wait_for 30 window_shows; then
        sed 's/^/    /' "$app_log"
        die "the menu's command starts the window for the test user"
    fi
    pass "the menu's command starts the window for the test user"
}

# click <role>: a real click on the control, wherever the window stands now.
click() {
    window_origin "$win"
    click_control "$1"
}
# type_entry <address> <name>: real key events into the two fields, then
# "+ Ajouter".
type_entry() {
    click addressEdit && xdotool key --clearmodifiers ctrl+a BackSpace &&
        xdotool type --delay 20 "$1"
    click nameEdit && xdotool key --clearmodifiers ctrl+a BackSpace && xdotool type --delay 20 "$2"
    click addButton
}
# "Lancer Apache...", the pointer first out of the way of the tooltips.
launch() {
    xdotool mousemove 0 0
    click launchServerButton
}
# restore_window: the window back from its minimising, for the next clicks.
restore_window() {
    xdotool windowmap "$win" 2>/dev/null
    wait_for 5 bash -c 'xwininfo -id "$1" | grep -q "Map State: IsViewable"' sh "$win"
    xdotool windowactivate "$win" 2>/dev/null
    # With no window manager a closed box gives the focus back to nobody.
    xdotool windowfocus "$win" 2>/dev/null
    wait_for 5 bash -c '[ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]' sh "$win"
}

conf=/etc/apache2/sites-available/ormeau.conf
page() { curl -s --noproxy '*' --max-time 5 "http://$1/"; }
# says_site <name>: the page the program made for the site, served by name.
says_site() { page "$1" | grep -q "<h1>$1</h1>"; }
gone() { [ "$(curl -s --noproxy '*' --max-time 5 -o /dev/null -w '%{http_code}' "http://$1/")" != 200 ] ||
    ! says_site "$1"; }
master() { cat /run/apache2/apache2.pid 2>/dev/null; }
