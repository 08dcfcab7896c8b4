#!/usr/bin/env bash
# The user's authority and the sites' certificates on disk: each file is
# flushed before it is renamed into its place, so that a crash after the
# rename never leaves an empty key or certificate (strace follows the real
# program's calls).
#   store_flush_test.sh DRIVER
set -uo pipefail
. "$(dirname "$0")/../support/session.sh"
driver=$1
need_tools strace

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
strace -f -y -e trace=fsync,fdatasync,rename,renameat,renameat2 -o "$work/trace" \
    "$driver" fill "$work/home" www.alpha.test www.alpha.fr >/dev/null

# Each rename of a temporary file: was that file flushed before it?
unflushed=$(awk '
    # By file name: a rename may name the file relative to its directory.
    /fsync\(|fdatasync\(/ {
        if (match($0, /<[^>]*>/)) {
            path = substr($0, RSTART + 1, RLENGTH - 2)
            sub(/.*\//, "", path)
            flushed[path] = 1
        }
    }
    /rename/ && match($0, /"[^"]*\.tmp"/) {
        renamed++
        from = substr($0, RSTART + 1, RLENGTH - 2)
        sub(/.*\//, "", from)
        if (!(from in flushed)) print from
    }
    END { if (renamed < 5) print "only " renamed + 0 " renames" }' "$work/trace")
check "the authority's three files and the site's two, each flushed before its rename" \
    test -z "$unflushed"
[ -z "$unflushed" ] || printf '    %s\n' "$unflushed"
summary
