#!/usr/bin/env bash
# Runs a test program in a private mount namespace with a small file system
# (256 KiB, so that it fills up) and a file bind-mounted over another, as the
# system hosts file is in containers. Exits 77 (skipped) only where no
# namespace can be made; a missing mount command (scripts/setup.sh test
# installs it) is a failure.
set -u
test_program=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/small" "$work/mount"
: > "$work/mount/source"
: > "$work/mount/target"

for tool in unshare mount; do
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
  mount -t tmpfs -o size=256k tmpfs "$1/small"
  mount --bind "$1/mount/source" "$1/mount/target"
  export ORMEAU_SMALL_DISK="$1/small" ORMEAU_BIND_MOUNTED="$1/mount/target"
  program=$2
  shift 2
  exec "$program" "$@"
' bash "$work" "$test_program" "$@"
