#!/usr/bin/env bash
# Start-up of the real program, as whole processes under a private X server:
# the time from the start of the process until the list's top row is on
# screen (bench/first_paint asks the X server for its pixels) and the process
# is idle after it (no more CPU time used), with an empty list file and with
# lists of 100,000, 1,000,000 and 3,000,000 entries (median of several
# runs), and the peak memory of each; in whole-file and block mode
# (Bloc=Non/Oui), without and with automatic loading, and a list with 10 %
# invalid rows. Targets: list / empty <= 1.25 up to 1,000,000 entries; from
# 1,000,000 to 3,000,000 the time a list adds over the empty one grows
# linearly (x3 +- 10 %); the extra peak memory of a list <= 2 times the size
# of its file.
#
# Builds nothing: expects the release build (cmake --build --preset release).
# Automatic loading writes the system hosts file: it is measured only inside
# a private mount namespace where a temporary file stands over /etc/hosts;
# without one, only Auto=Non runs. The processes are ended by SIGTERM, which
# skips the settings write.
# Usage: bench/startup.sh [runs] [sizes]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
exe=$root/build/release/src/app/ormeau
runs=${1:-5}
sizes=${2:-100000 1000000 3000000}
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
  printf '[General]\r\nFichier=hosts.txt\r\nDefaut=\r\nEditeur=\r\nBloc=%s\r\n\r\n[Serveur]\r\nApache=\r\nConf=\r\nRoot=C:\\www\\\r\nEmail=webmaster\r\nAuto=%s\r\n\r\n[Proxy]\r\nProxy=\r\nremProxy=\r\nIconeProxy=\r\nProxyAuto=Non\r\n' "$1" "$2"
}
# The kinds of start: Bloc and Auto; "bad" is the list with 10 % invalid rows.
kinds="Non-Non Oui-Non"
[ -n "${ORMEAU_STARTUP_PRIVATE:-}" ] && kinds="Non-Non Non-Oui Oui-Non Oui-Oui"
kinds="$kinds bad"
declare -A bytes
make_list() {  # make_list <entries> <invalid: 0 or 1> <file>
  awk -v n="$1" -v bad="$2" 'BEGIN {
    for (i = 0; i < n; i++) {
      if (bad && i % 10 == 5) printf "999.0.0.%d site-%06d.test\r\n", i % 250, i
      else if (i % 10 == 9) printf "127.0.0.1 site-%06d.test\r\n", i
      else printf "0.0.0.0 ads%06d.example.net\r\n", i
    }
  }' >"$3"
}
for size in 0 $sizes; do
  mkdir -p "$work/list-$size" "$work/bad-$size"
  make_list "$size" 0 "$work/list-$size/hosts.txt"
  make_list "$size" 1 "$work/bad-$size/hosts.txt"
  bytes[$size]=$(stat -c %s "$work/list-$size/hosts.txt")
  for kind in $kinds; do
    mkdir -p "$work/$size-$kind"
    if [ "$kind" = bad ]; then
      settings Non Non >"$work/$size-$kind/hosts.ini"
      ln -s "$work/bad-$size/hosts.txt" "$work/$size-$kind/hosts.txt"
    else
      settings "${kind%-*}" "${kind#*-}" >"$work/$size-$kind/hosts.ini"
      ln -s "$work/list-$size/hosts.txt" "$work/$size-$kind/hosts.txt"
    fi
  done
done

now_ns() { date +%s%N; }

# Where the list's top row stands in the window (the program's own table of
# controls): a band of its first row, inside its frame, left of the scroll bar.
places=$root/build/release/tests/ormeau_control_places
probe=$root/build/release/bench/first_paint
band=
if [ -x "$places" ] && [ -x "$probe" ]; then
  read -r _ l t w _ < <("$places" | grep '^listView ')
  band="$((l + 3)) $((t + 3)) $((w - 24)) 12"
else
  echo "startup: $probe or $places is not built: the first paint is not measured" >&2
fi

# One start: sets paint_ms (until the list's top row is on screen, through the
# X server), start_ms (until the process is idle after it) and peak_kib.
start_once() {
  local dir=$1 size=$2 start end painted win
  # Each start finds the stand-in for /etc/hosts as a machine has it, not as
  # the previous start with Auto=Oui left it (the program reads it at start).
  if [ -n "${ORMEAU_STARTUP_PRIVATE:-}" ]; then
    printf '127.0.0.1\tlocalhost\n127.0.1.1\tvm\n\n::1     localhost ip6-localhost ip6-loopback\n' \
      >/etc/hosts
  fi
  start=$(now_ns)
  (cd "$dir" && exec "$exe" >"$work/app.log" 2>&1) &
  app_pid=$!
  until win=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -1) && [ -n "$win" ]; do
    if ! kill -0 "$app_pid" 2>/dev/null; then
      echo "startup: the program ended before showing its window" >&2
      cat "$work/app.log" >&2
      app_pid=
      return 1
    fi
  done
  end=$(now_ns)
  painted=$end
  if [ -n "$band" ]; then
    # shellcheck disable=SC2086 # the band is four numbers
    painted=$(FIRST_PAINT_LIGHT=$([ "$size" = 0 ] && echo 1 || echo 0) "$probe" "$win" $band 20000) ||
      { echo "startup: the list's top row was never painted" >&2; painted=$end; }
    end=$painted
  fi
  # Idle: no CPU time used for 100 ms; the start-up ends at the last use.
  local ticks last_ticks=-1 quiet=0
  while [ "$quiet" -lt 10 ]; do
    ticks=$(awk '{ print $14 + $15 }' "/proc/$app_pid/stat")
    if [ "$ticks" != "$last_ticks" ]; then
      [ "$last_ticks" != -1 ] && end=$(now_ns)
      last_ticks=$ticks
      quiet=0
    else
      quiet=$((quiet + 1))
    fi
    sleep 0.01
  done
  [ "$end" -lt "$painted" ] && end=$painted
  peak_kib=$(awk '/^VmHWM:/ { print $2 }' "/proc/$app_pid/status")
  kill -TERM "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=
  # The window must be gone before the next start looks for it.
  while xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; do sleep 0.01; done
  paint_ms=$(( (painted - start) / 1000000 ))
  start_ms=$(( (end - start) / 1000000 ))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A times paints mems
start_once "$work/0-Non-Non" 0  # a first start warms the caches
for _ in $(seq "$runs"); do
  for size in 0 $sizes; do
    for kind in $kinds; do
      start_once "$work/$size-$kind" "$size"
      times[$size-$kind]+="$start_ms "
      paints[$size-$kind]+="$paint_ms "
      mems[$size-$kind]+="$peak_kib "
    done
  done
done

med() { tr ' ' '\n' <<<"$1" | grep . | median; }
label() { [ "$1" = bad ] && echo "Bloc=Non Auto=Non, 10 % invalid rows" || echo "Bloc=${1%-*} Auto=${1#*-}"; }
echo "Start-up until the list's top row is painted (X server) and the process idle, median of $runs runs (display :$display)"
largest=${sizes##* }
for kind in $kinds; do
  t_empty=$(med "${times[0-$kind]}")
  p_empty=$(med "${paints[0-$kind]}")
  m_empty=$(med "${mems[0-$kind]}")
  printf "  %-38s %-16s painted %6s ms, idle %6s ms   peak %7s KiB   (runs: %s)\n" "$(label "$kind")" "empty list:" "$p_empty" "$t_empty" "$m_empty" "${times[0-$kind]}"
  for size in $sizes; do
    t=$(med "${times[$size-$kind]}")
    p=$(med "${paints[$size-$kind]}")
    m=$(med "${mems[$size-$kind]}")
    printf "  %-38s %-16s painted %6s ms, idle %6s ms   peak %7s KiB   (runs: %s)\n" "$(label "$kind")" "$size entries:" "$p" "$t" "$m" "${times[$size-$kind]}"
    # The goal: 1.25 up to a million entries; beyond, the cost linear in the
    # list (what a million adds, times the millions), checked below.
    awk -v b="$t" -v e="$t_empty" -v mb="$m" -v me="$m_empty" -v f="${bytes[$size]}" -v n="$size" -v k="$(label "$kind")" 'BEGIN {
      r = (e > 0) ? b / e : 0
      if (n > 1000000) printf "  start-up %s entries / empty, %s: %.2f  [information]\n", n, k, r
      else printf "  start-up %s entries / empty, %s: %.2f  (target <= 1.25)%s\n", n, k, r, (r > 1.25) ? "  ABOVE TARGET" : ""
      extra = (mb - me) * 1024
      x = extra / f
      printf "  peak memory %s entries - empty, %s: %.0f KiB = %.2f x the list file of %d bytes (target <= 2.00)%s\n",
             n, k, extra / 1024, x, f, (x > 2) ? "  ABOVE TARGET" : ""
    }'
  done
  if [ "$largest" -gt 1000000 ]; then
    t1=$(med "${times[1000000-$kind]}")
    tl=$(med "${times[$largest-$kind]}")
    awk -v e="$t_empty" -v a="$t1" -v b="$tl" -v n="$largest" -v k="$(label "$kind")" 'BEGIN {
      one = a - e; big = b - e; want = one * n / 1000000
      r = (want > 0) ? big / want : 0
      printf "  start-up growth %s entries over 1000000, %s: +%d ms against +%d ms linear: %.2f  (target 0.90 to 1.10)%s\n",
             n, k, big, want, r, (r > 1.1) ? "  ABOVE TARGET" : (r < 0.9) ? "  BELOW TARGET" : ""
    }'
  fi
done
