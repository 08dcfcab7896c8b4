# Sourced by the scripts that run the helper against the real pkexec,
# polkitd and system bus (tests/helper/polkit_test.sh, bench/helper_bench.sh).
#
# polkit_enter SCRIPT BUILD [ARGUMENT...], outside: checks the tools, then
# runs "SCRIPT --inside BUILD SCRATCH ARGUMENT..." in a private mount and PID
# namespace, and exits with its status. Exits 77 (skipped) when not root
# (pkexec is setuid, so the namespace needs the real root) or when the machine
# cannot make the namespaces, 1 when a tool that scripts/setup.sh installs is
# missing (looked for in /usr/sbin and /sbin too), and fails when the
# machine's own /etc/hosts changed.
#
# polkit_setup BUILD SCRATCH, inside: makes /usr, /etc and /var overlays on a
# tmpfs (on SCRATCH's disk with polkit_scratch_on_disk=yes) and /run a tmpfs
# of their own (nothing installed or changed there
# reaches the machine), installs the project into them, adds the test user
# $user (password "mot-de-passe"), a polkit rule that answers what `verdict`
# last set (yes, no, self, admin), starts a private system bus (`start_bus`,
# `stop_bus`), on which pkexec activates polkitd, and binds the stand-in
# $stand_in, holding $original, over /etc/hosts. Sets $helper, $program and
# the command prefix as_user. Returns non-zero, saying why, when a step fails.
#
# polkit_begin "$@", inside, in a script that counts its checks (session.sh):
# sets $build, $scratch and $box_log (polkit_enter's first argument after the
# build, if any), defines finish (the counts, and the end) and die
# <description> (a failure, and the end), and runs polkit_setup, dying when it
# fails.
#
# polkit_allow_apache2ctl, inside, after polkit_setup: lets pkexec run
# apache2ctl for the test user and gives the private /run what Apache needs
# of a booted system's.

# The administrator's tools (useradd, chpasswd, a2ensite, ...) are in /usr/sbin,
# which is not on an ordinary Debian user's PATH.
case ":$PATH:" in *:/usr/sbin:*) ;; *) PATH=$PATH:/usr/sbin:/sbin ;; esac

polkit_tools=(unshare mount setpriv useradd chpasswd getent pkexec pkttyagent pkaction dbus-daemon
              /usr/lib/polkit-1/polkitd cmake)

polkit_enter() {
    local script=$1 build=$2
    shift 2
    build=$(cd "$build" && pwd)
    local skip="SKIP: a mount and PID namespace with the real root is needed (pkexec is setuid)"
    if [ "$(id -u)" -ne 0 ]; then
        echo "$skip"
        exit 77
    fi
    local missing=() tool
    for tool in "${polkit_tools[@]}"; do
        command -v "$tool" >/dev/null || missing+=("$tool")
    done
    if [ ${#missing[@]} -ne 0 ]; then
        echo "FAIL: missing ${missing[*]} (scripts/setup.sh test installs them)"
        exit 1
    fi
    local namespaces=(-m -p)
    [ "${polkit_private_network:-no}" = yes ] && namespaces+=(-n)
    if ! unshare "${namespaces[@]}" -f --mount-proc true 2>/dev/null; then
        echo "$skip"
        exit 77
    fi
    local real_before rc
    real_before=$(cksum < /etc/hosts)
    polkit_scratch=$(mktemp -d "${TMPDIR:-/tmp}/ormeau-polkit.XXXXXX")
    trap 'rm -rf -- "$polkit_scratch"' EXIT
    # pkexec refuses a caller whose parent is process 1, so the namespace's
    # first process is a shell that waits for the script.
    unshare "${namespaces[@]}" -f --mount-proc bash -c 'bash "$@"; exit $?' bash \
        "$script" --inside "$build" "$polkit_scratch" "$@"
    rc=$?
    if [ "$(cksum < /etc/hosts)" != "$real_before" ]; then
        echo "FAIL: the machine's /etc/hosts changed"
        exit 1
    fi
    exit $rc
}

polkit_setup() {
    local build=$1 scratch=$2 d
    user=ormeau-essai
    mount --make-rprivate / || { echo "cannot make the mounts private"; return 1; }
    if [ "${polkit_private_network:-no}" = yes ]; then
        ip link set lo up || { echo "cannot bring up the private loopback interface"; return 1; }
    fi
    # On a tmpfs unless the caller wants the disk's own writes and flushes
    # (polkit_scratch_on_disk=yes).
    if [ "${polkit_scratch_on_disk:-no}" != yes ]; then
        mount -t tmpfs -o mode=755 tmpfs "$scratch" || { echo "no tmpfs for the overlays"; return 1; }
    fi
    chmod 755 "$scratch"
    for d in usr etc var; do
        mkdir -p "$scratch/$d.up" "$scratch/$d.work"
        mount -t overlay overlay \
            -o "lowerdir=/$d,upperdir=$scratch/$d.up,workdir=$scratch/$d.work" "/$d" ||
            { echo "no overlay over /$d"; return 1; }
    done
    mount -t tmpfs -o mode=755 tmpfs /run || { echo "no private /run"; return 1; }
    mkdir -p /run/dbus /run/ormeau-test

    if ! cmake --install "$build" >"$scratch/install.log" 2>&1; then
        cat "$scratch/install.log"
        echo "cmake --install into the overlays failed"
        return 1
    fi
    local prefix
    prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
    helper=$(sed -n 's/^ORMEAU_HELPER_PATH:INTERNAL=//p' "$build/CMakeCache.txt")
    program=$prefix/bin/ormeau
    [ -x "$helper" ] || { echo "the helper is not installed at $helper"; return 1; }
    # polkitd reads actions from /usr/share/polkit-1/actions alone.
    if [ "$prefix" != /usr ]; then
        cp "$prefix/share/polkit-1/actions/org.example.ormeau.hosts.policy" \
            /usr/share/polkit-1/actions/ || { echo "the action is not installed"; return 1; }
    fi

    useradd -m -d "$scratch/home" "$user" || { echo "cannot add the test user"; return 1; }
    echo "$user:mot-de-passe" | chpasswd || { echo "cannot set a password"; return 1; }
    as_user=(setpriv --reuid="$user" --regid="$user" --init-groups)

    # The rule answers what /run/ormeau-test/verdict says, read at each request.
    cat > /etc/polkit-1/rules.d/10-ormeau-test.rules <<'RULE'
polkit.addRule(function(action, subject) {
    if (action.id != "org.example.ormeau.hosts.write") return polkit.Result.NOT_HANDLED;
    var verdict = polkit.spawn(["/bin/cat", "/run/ormeau-test/verdict"]).trim();
    if (verdict == "yes") return polkit.Result.YES;
    if (verdict == "no") return polkit.Result.NO;
    if (verdict == "self") return polkit.Result.AUTH_SELF;
    return polkit.Result.AUTH_ADMIN;
});
RULE
    chmod 644 /etc/polkit-1/rules.d/10-ormeau-test.rules
    verdict yes
    start_bus || { echo "cannot start a private system bus"; return 1; }

    original=$'127.0.0.1\tlocalhost\n127.0.1.1\tmachine-essai\n::1\tlocalhost ip6-localhost ip6-loopback\n'
    stand_in=$scratch/hosts
    printf '%s' "$original" > "$stand_in"
    chmod 644 "$stand_in"
    touch /etc/hosts
    mount --bind "$stand_in" /etc/hosts || { echo "cannot bind a file over /etc/hosts"; return 1; }
}

polkit_begin() {
    build=$2
    scratch=$3
    box_log=${4:-}
    finish() {
        summary
        exit $?
    }
    die() {
        fail "$1"
        finish
    }
    polkit_setup "$build" "$scratch" || die "set up the namespace"
}

polkit_allow_apache2ctl() {
    # The rule stands in for the administrator's password typed into the agent.
    cat > /etc/polkit-1/rules.d/20-ormeau-apache-test.rules <<'RULE'
polkit.addRule(function(action, subject) {
    if (action.id == "org.freedesktop.policykit.exec" &&
        action.lookup("program") == "/usr/sbin/apache2ctl" && subject.user == "ormeau-essai")
        return polkit.Result.YES;
    return polkit.Result.NOT_HANDLED;
});
RULE
    chmod 644 /etc/polkit-1/rules.d/20-ormeau-apache-test.rules
    mkdir -p -m 1777 /run/lock
}

verdict() {
    echo "$1" > /run/ormeau-test/verdict
    chmod 644 /run/ormeau-test/verdict
}
start_bus() { dbus-daemon --system --fork --print-pid > /run/ormeau-test/bus.pid; }
stop_bus() {
    # Until the bus has ended (the limit only ends a hung one's wait).
    local end=$((SECONDS + 120 * ${ORMEAU_TEST_PATIENCE:-1}))
    kill "$(cat /run/ormeau-test/bus.pid)" 2>/dev/null
    local pid
    pid=$(cat /run/ormeau-test/bus.pid)
    while [ -S /run/dbus/system_bus_socket ] && kill -0 "$pid" 2>/dev/null &&
        ! grep -q '^State:.Z' "/proc/$pid/status" 2>/dev/null && [ "$SECONDS" -lt "$end" ]; do
        sleep 0.05
    done
    rm -f /run/dbus/system_bus_socket /run/dbus/pid
}
