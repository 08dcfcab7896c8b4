#!/usr/bin/env bash
# Start-up of the real program, as whole processes under a private X server:
# the time from the start of the process until its window is mapped, with an
# empty list file and with one of 100,000 entries (median of several runs),
# and the peak memory of each. Targets: big / empty <= 1.5, and the extra
# peak memory of the big list <= 5 times the size of its file.
#
# Builds nothing: expects the release build (cmake --build --preset release).
# The settings say Auto=Non, so the system hosts file is only read, never
# written; the processes are ended by SIGTERM, which skips the settings write.
# Usage: bench/startup.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
exe=$root/build/release/src/app/ormeau
runs=${1:-5}
entries=100000
title='Gestion des h.*tes pour Apache'

if [ ! -x "$exe" ]; then
  echo "startup: $exe is missing; build with: cmake --build --preset release" >&2
  exit 1
fi
for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "startup: skipped, $tool is not installed (scripts/setup.sh test installs it)"
    exit 0
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/ormeau-startup.XXXXXX")
xvfb_pid=
app_pid=
cleanup() {
  if [ -n "$app_pid" ]; then kill -TERM "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill -TERM "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A display number that no X server holds.
display=
for n in $(seq 150 199); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=$n; break; fi
done
if [ -z "$display" ]; then echo "startup: no free display in :150..:199" >&2; exit 1; fi
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "startup: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.05
done
export DISPLAY=":$display"
unset QT_QPA_PLATFORM

# Two working directories: the same settings, an empty list or a big one.
settings=$'[General]\r\nFichier=hosts.txt\r\nDefaut=\r\nEditeur=\r\n\r\n[Serveur]\r\nApache=\r\nConf=\r\nRoot=C:\\www\\\r\nEmail=webmaster\r\nAuto=Non\r\n\r\n[Proxy]\r\nProxy=\r\nremProxy=\r\nIconeProxy=\r\nProxyAuto=Non\r\n'
for kind in empty big; do
  mkdir -p "$work/$kind"
  printf '%s' "$settings" >"$work/$kind/hosts.ini"
done
: >"$work/empty/hosts.txt"
awk -v n="$entries" 'BEGIN {
  for (i = 0; i < n; i++) {
    if (i % 5 == 4) printf "# site %06d en pause\r\n", i
    else if (i % 5 == 3) printf "192.168.1.%d intranet-%06d\r\n", i % 256, i
    else printf "127.0.0.1 www.site-%06d.example.com\r\n", i
  }
}' >"$work/big/hosts.txt"
big_bytes=$(stat -c %s "$work/big/hosts.txt")

now_ns() { date +%s%N; }

# One start: sets start_ms (until the window is mapped) and peak_kib.
start_once() {
  local dir=$1 start end
  start=$(now_ns)
  (cd "$dir" && exec "$exe" >"$work/app.log" 2>&1) &
  app_pid=$!
  until xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; do
    if ! kill -0 "$app_pid" 2>/dev/null; then
      echo "startup: the program ended before showing its window" >&2
      cat "$work/app.log" >&2
      app_pid=
      return 1
    fi
  done
  end=$(now_ns)
  sleep 0.5
  peak_kib=$(awk '/^VmHWM:/ { print $2 }' "/proc/$app_pid/status")
  kill -TERM "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=
  # The window must be gone before the next start looks for it.
  while xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; do sleep 0.01; done
  start_ms=$(( (end - start) / 1000000 ))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A times mems
start_once "$work/empty"  # a first start warms the caches
for _ in $(seq "$runs"); do
  for kind in empty big; do
    start_once "$work/$kind"
    times[$kind]+="$start_ms "
    mems[$kind]+="$peak_kib "
  done
done

t_empty=$(tr ' ' '\n' <<<"${times[empty]}" | grep . | median)
t_big=$(tr ' ' '\n' <<<"${times[big]}" | grep . | median)
m_empty=$(tr ' ' '\n' <<<"${mems[empty]}" | grep . | median)
m_big=$(tr ' ' '\n' <<<"${mems[big]}" | grep . | median)

echo "Start-up until the window is mapped, median of $runs runs (display :$display)"
printf "  %-22s %6s ms   (runs: %s)\n" "empty list:" "$t_empty" "${times[empty]}"
printf "  %-22s %6s ms   (runs: %s)\n" "$entries entries:" "$t_big" "${times[big]}"
awk -v b="$t_big" -v e="$t_empty" 'BEGIN {
  r = (e > 0) ? b / e : 0
  printf "  start-up big / empty: %.2f  (target <= 1.50)%s\n", r, (r > 1.5) ? "  ABOVE TARGET" : ""
}'
echo "Peak memory (VmHWM, median), list file of $big_bytes bytes"
printf "  %-22s %6s KiB\n" "empty list:" "$m_empty"
printf "  %-22s %6s KiB\n" "$entries entries:" "$m_big"
awk -v b="$m_big" -v e="$m_empty" -v f="$big_bytes" 'BEGIN {
  extra = (b - e) * 1024
  r = extra / f
  printf "  peak memory big - empty: %.0f KiB = %.2f x the list file (target <= 5.00)%s\n",
         extra / 1024, r, (r > 5) ? "  ABOVE TARGET" : ""
}'
