#!/usr/bin/env bash
# Runs a test program in a private mount namespace where a temporary file is
# bind-mounted over /etc/hosts, so that the program may write /etc/hosts and
# the real resolver (getent) reads what it wrote; this machine's own file is
# never touched. Exits 77 (skipped) only where no namespace can be made.
set -u
test_program=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: > "$work/hosts"
for tool in unshare mount getent; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAIL: $tool is missing (scripts/setup.sh test installs it)"
    exit 1
  fi
done
as=()
[ "$(id -u)" -ne 0 ] && as=(--map-root-user)
if ! unshare "${as[@]}" --mount true 2>/dev/null; then
  echo "SKIP: no private mount namespace here"
  exit 77
fi
exec unshare "${as[@]}" --mount bash -c '
  set -e
  mount --make-rprivate / 2>/dev/null || true
  mount --bind "$1/hosts" /etc/hosts
  export ORMEAU_ETC_HOSTS_BOUND=1
  program=$2
  shift 2
  exec "$program" "$@"
' bash "$work" "$test_program" "$@"
