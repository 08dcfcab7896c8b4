#!/usr/bin/env bash
# Runs a test program in a private mount namespace with a small file system
# (256 KiB, so that it fills up), a file bind-mounted over another, as the
# system hosts file is in containers, and a file system whose files' times
# change only with the tick of the clock (ramfs), as every one does on
# kernels before 6.13. Exits 77 (skipped) only where no
# namespace can be made; a missing mount command (scripts/setup.sh test
# installs it) is a failure.
set -u
. "$(dirname "$0")/../support/session.sh"
test_program=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/small" "$work/mount" "$work/coarse"
: > "$work/mount/source"
: > "$work/mount/target"
need_tools unshare mount
exec_in_mount_namespace '
    mount -t tmpfs -o size=256k tmpfs "$1/small"
    mount --bind "$1/mount/source" "$1/mount/target"
    mount -t ramfs ramfs "$1/coarse"
    export ORMEAU_SMALL_DISK="$1/small" ORMEAU_BIND_MOUNTED="$1/mount/target"
    export ORMEAU_COARSE_STAMPS="$1/coarse"
' "$work" "$test_program" "$@"
