#!/usr/bin/env bash
# Start-up of the real program, as whole processes under a private X server:
# the time from the start of the process until its window is mapped and the
# process idle (no more CPU time used), with an empty list file and with
# lists of 100,000 and 1,000,000 entries (median of several runs), and the
# peak memory of each; without and with automatic loading. Targets: big /
# empty <= 1.5, and the extra peak memory of a big list <= 2 times the size
# of its file.
#
# Builds nothing: expects the release build (cmake --build --preset release).
# Automatic loading writes the system hosts file: it is measured only inside
# a private mount namespace where a temporary file stands over /etc/hosts;
# without one, only Auto=Non runs. The processes are ended by SIGTERM, which
# skips the settings write.
# Usage: bench/startup.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
exe=$root/build/release/src/app/ormeau
runs=${1:-5}
sizes="100000 1000000"
title='Gestion des h.*tes pour Apache'

# Into a private mount namespace, with a temporary file over /etc/hosts.
if [ -z "${ORMEAU_STARTUP_PRIVATE:-}" ] && unshare --mount true 2>/dev/null; then
  stand_in=$(mktemp "${TMPDIR:-/tmp}/ormeau-startup-hosts.XXXXXX")
  trap 'rm -f "$stand_in"' EXIT
  ORMEAU_STARTUP_PRIVATE=1 unshare --mount bash -c '
    mount --make-rprivate / 2>/dev/null || true
    mount --bind "$1" /etc/hosts || exit 1
    shift
    exec bash "$@"' bash "$stand_in" "$0" "$@"
  exit $?
fi
autos="Non"
[ -n "${ORMEAU_STARTUP_PRIVATE:-}" ] && autos="Non Oui"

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

# A display that no X server holds: Xvfb takes the first free one itself and
# writes its number (-displayfd) once it accepts connections. -noreset: a
# server that resets when its last client (the readiness probe) leaves
# refuses a connection that comes during the reset.
display=
Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
# Ready when it has told its display and answers there.
ready=no
for _ in $(seq 200); do
  kill -0 "$xvfb_pid" 2>/dev/null || break
  display=$(head -n 1 "$work/display" 2>/dev/null || true)
  if [[ $display =~ ^[0-9]+$ ]] && DISPLAY=":$display" xdotool getdisplaygeometry >/dev/null 2>&1; then
    ready=yes
    break
  fi
  sleep 0.05
done
if [ "$ready" != yes ]; then
  echo "startup: Xvfb did not start on :$display" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$display"
unset QT_QPA_PLATFORM

# One working directory per list and setting.
settings() {
  printf '[General]\r\nFichier=hosts.txt\r\nDefaut=\r\nEditeur=\r\n\r\n[Serveur]\r\nApache=\r\nConf=\r\nRoot=C:\\www\\\r\nEmail=webmaster\r\nAuto=%s\r\n\r\n[Proxy]\r\nProxy=\r\nremProxy=\r\nIconeProxy=\r\nProxyAuto=Non\r\n' "$1"
}
declare -A bytes
for size in 0 $sizes; do
  mkdir -p "$work/list-$size"
  awk -v n="$size" 'BEGIN {
    for (i = 0; i < n; i++) {
      if (i % 10 == 9) printf "127.0.0.1 site-%06d.test\r\n", i
      else printf "0.0.0.0 ads%06d.example.net\r\n", i
    }
  }' >"$work/list-$size/hosts.txt"
  bytes[$size]=$(stat -c %s "$work/list-$size/hosts.txt")
  for auto in $autos; do
    mkdir -p "$work/$size-$auto"
    settings "$auto" >"$work/$size-$auto/hosts.ini"
    ln -s "$work/list-$size/hosts.txt" "$work/$size-$auto/hosts.txt"
  done
done

now_ns() { date +%s%N; }

# One start: sets start_ms (until the window is mapped) and peak_kib.
start_once() {
  local dir=$1 start end
  # Each start finds the stand-in for /etc/hosts as a machine has it, not as
  # the previous start with Auto=Oui left it (the program reads it at start).
  if [ -n "${ORMEAU_STARTUP_PRIVATE:-}" ]; then
    printf '127.0.0.1\tlocalhost\n127.0.1.1\tvm\n\n::1     localhost ip6-localhost ip6-loopback\n' \
      >/etc/hosts
  fi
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
  # Idle: no CPU time used for 100 ms; the start-up ends at the last use.
  local ticks last_ticks=-1 quiet=0
  while [ "$quiet" -lt 10 ]; do
    ticks=$(awk '{ print $14 + $15 }' "/proc/$app_pid/stat")
    if [ "$ticks" != "$last_ticks" ]; then
      last_ticks=$ticks
      quiet=0
      end=$(now_ns)
    else
      quiet=$((quiet + 1))
    fi
    sleep 0.01
  done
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
start_once "$work/0-Non"  # a first start warms the caches
for _ in $(seq "$runs"); do
  for size in 0 $sizes; do
    for auto in $autos; do
      kind=$size-$auto
      start_once "$work/$kind"
      times[$kind]+="$start_ms "
      mems[$kind]+="$peak_kib "
    done
  done
done

med() { tr ' ' '\n' <<<"$1" | grep . | median; }
echo "Start-up until the window is shown and the process idle, median of $runs runs (display :$display)"
for auto in $autos; do
  t_empty=$(med "${times[0-$auto]}")
  m_empty=$(med "${mems[0-$auto]}")
  printf "  Auto=%s %-16s %6s ms   peak %7s KiB   (runs: %s)\n" "$auto" "empty list:" "$t_empty" "$m_empty" "${times[0-$auto]}"
  for size in $sizes; do
    t=$(med "${times[$size-$auto]}")
    m=$(med "${mems[$size-$auto]}")
    printf "  Auto=%s %-16s %6s ms   peak %7s KiB   (runs: %s)\n" "$auto" "$size entries:" "$t" "$m" "${times[$size-$auto]}"
    awk -v b="$t" -v e="$t_empty" -v mb="$m" -v me="$m_empty" -v f="${bytes[$size]}" -v n="$size" -v a="$auto" 'BEGIN {
      r = (e > 0) ? b / e : 0
      printf "  start-up %s entries / empty, Auto=%s: %.2f  (target <= 1.50)%s\n", n, a, r, (r > 1.5) ? "  ABOVE TARGET" : ""
      extra = (mb - me) * 1024
      x = extra / f
      printf "  peak memory %s entries - empty, Auto=%s: %.0f KiB = %.2f x the list file of %d bytes (target <= 2.00)%s\n",
             n, a, extra / 1024, x, f, (x > 2) ? "  ABOVE TARGET" : ""
    }'
  done
done
