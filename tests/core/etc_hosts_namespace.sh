#!/usr/bin/env bash
# Runs a test program in a private mount namespace where a temporary file is
# bind-mounted over /etc/hosts, so that the program may write /etc/hosts and
# the real resolver (getent) reads what it wrote; this machine's own file is
# never touched. Exits 77 (skipped) only where no namespace can be made.
set -u
. "$(dirname "$0")/../support/session.sh"
test_program=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: > "$work/hosts"
need_tools unshare mount getent
exec_in_mount_namespace '
    mount --bind "$1/hosts" /etc/hosts
    export ORMEAU_ETC_HOSTS_BOUND=1
' "$work" "$test_program" "$@"
