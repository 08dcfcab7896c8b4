#!/usr/bin/env bash
# Runs a test program in a private mount namespace with a small file system
# (256 KiB, so that it fills up) and a file bind-mounted over another, as the
# system hosts file is in containers. Exits 77 (skipped) only where no
# namespace can be made; a missing mount command (scripts/setup.sh test
# installs it) is a failure.
set -u
. "$(dirname "$0")/../support/session.sh"
test_program=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/small" "$work/mount"
: > "$work/mount/source"
: > "$work/mount/target"
need_tools unshare mount
exec_in_mount_namespace '
    mount -t tmpfs -o size=256k tmpfs "$1/small"
    mount --bind "$1/mount/source" "$1/mount/target"
    export ORMEAU_SMALL_DISK="$1/small" ORMEAU_BIND_MOUNTED="$1/mount/target"
' "$work" "$test_program" "$@"
