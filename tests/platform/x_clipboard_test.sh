#!/usr/bin/env bash
# The clipboard as other X clients read it: runs x_clipboard_test on a
# private X server (Xvfb), where xclip pastes what the program put there.
#
# Usage: x_clipboard_test.sh <x_clipboard_test executable> [gtest option...]
set -uo pipefail

. "$(dirname "$0")/../support/session.sh"

need_tools Xvfb xclip xdpyinfo
test_binary=$1
shift
work=$(mktemp -d)
trap 'stop_process "${xvfb_pid:-}"; rm -rf "$work"' EXIT
if ! start_xvfb "$work/xvfb.log"; then
    echo "FAIL: start Xvfb on a free display"
    cat "$work/xvfb.log"
    exit 1
fi
x_session_env "$work/runtime"
"$test_binary" "$@"
