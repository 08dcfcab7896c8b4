#!/usr/bin/env bash
# Runs bench/helper_bench.cpp as the ordinary user in a private mount and PID
# namespace with the real pkexec, polkitd and system bus, and a rule that
# allows the action (tests/helper/polkit_namespace.sh), with its files on the
# disk of the system's temporary directory. Needs root to make the
# namespace; elsewhere it says so and exits 0, as a benchmark informs only.
# Builds nothing: expects the release build.
# Usage: bench/helper_bench.sh [benchmark options]
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. "$root/tests/helper/polkit_namespace.sh"
if [ "${1:-}" != --inside ]; then
    [ -x build/release/bench/helper_bench ] || {
        echo "helper_bench: not built; run: cmake --build --preset release"
        exit 1
    }
    (polkit_enter "$root/bench/helper_bench.sh" build/release "$@")
    rc=$?
    [ "$rc" -eq 77 ] && exit 0
    exit $rc
fi
build=$2
scratch=$3
shift 3
# The files on the disk, so that the flushes are measured.
polkit_scratch_on_disk=yes
polkit_setup "$build" "$scratch" || exit 1
# A rule that allows at once, read before the tests' own (which starts a
# program at each request): polkitd starts with the first pkexec, after this.
cat > /etc/polkit-1/rules.d/05-ormeau-bench.rules <<'RULE'
polkit.addRule(function(action, subject) {
    if (action.id == "org.example.ormeau.hosts.write") return polkit.Result.YES;
});
RULE
# /etc/hosts as on a desktop: a file of /etc, replaced by rename (the
# namespace's /etc is an overlay on a tmpfs).
umount /etc/hosts && rm -f /etc/hosts && cp "$stand_in" /etc/hosts && chmod 644 /etc/hosts || exit 1
# The direct writes' file: the user's, in a directory of the user's on the
# file system of /etc. Its group is the user's too: a new file the user makes
# could not take another group, and the replacement would fall back to the
# in-place rewrite.
mkdir -p /etc/ormeau-bench && cp "$stand_in" /etc/ormeau-bench/hosts &&
    chown -R "$user": /etc/ormeau-bench || exit 1
# The benchmark runs from a copy the user can reach, wherever the build lies
# (a source tree under /root, say).
install -m 755 "$build/bench/helper_bench" "$scratch/helper_bench" || exit 1
"${as_user[@]}" env ORMEAU_HELPER="$helper" ORMEAU_BENCH_FILE=/etc/ormeau-bench/hosts \
    "$scratch/helper_bench" "$@"
