#!/usr/bin/env bash
# The command line on a list of 1,000,000 entries (CR LF lines, 90 %
# "0.0.0.0 adsNNNNNN.example.net", 10 % "127.0.0.1 site-NNNNNN.test", 30.7
# MB), as whole processes, against a plain C program doing the same with the
# same files (bench/commands_reference.c): median of several runs each.
#   ajoute, retire, active, desactive / writing and flushing the list file's
#     bytes (reference flush); target <= 1.2. Also against a hosts tool's add
#     (read, write beside, fsync, rename: reference add), for information.
#   liste, etat, directives / reading the list and printing as many bytes as
#     the command prints (reference read); target <= 1.2.
#   start-up: etat on an empty list / the reference reading that list;
#     target <= 1.2.
# The files go to build/release/bench-data/commands (ORMEAU_BENCH_DIR
# overrides build/release/bench-data), on the repository's disk: fsync costs
# nothing on tmpfs. The output goes to /dev/null for both.
# Usage: bench/commands.sh [runs]
set -uo pipefail
cd "$(dirname "$0")/.."
exe=$PWD/build/release/src/app/ormeau
ref=$PWD/build/release/bench/commands_reference
runs=${1:-5}
for f in "$exe" "$ref"; do
  if [ ! -x "$f" ]; then
    echo "commands: $f is missing; build with: cmake --build --preset release" >&2
    exit 1
  fi
done
data=${ORMEAU_BENCH_DIR:-$PWD/build/release/bench-data}/commands
rm -rf "$data"
mkdir -p "$data/large" "$data/empty"
trap 'rm -rf "$data"' EXIT
for d in large empty; do
  printf '[General]\r\nFichier=hosts.txt\r\nDefaut=127.0.0.1 localhost\r\nBloc=Oui\r\n\r\n[Serveur]\r\nRoot=/var/www\r\nEmail=webmaster\r\n' > "$data/$d/hosts.ini"
done
: > "$data/empty/hosts.txt"
awk 'BEGIN { for (i = 0; i < 1000000; i++)
  if (i % 10) printf "0.0.0.0 ads%06d.example.net\r\n", i; else printf "127.0.0.1 site-%06d.test\r\n", i }' \
  > "$data/large/hosts.txt"
cp "$data/large/hosts.txt" "$data/reference.txt"

# ms <command...>: the wall time of one run, in milliseconds (three decimals).
ms() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 ))" | awk '{ printf "%.3f", $1 / 1000 }'
}
# A write starts with nothing left to flush (sync, untimed), so that no run
# pays for the writes of the one before.
ms_synced() { sync; ms "$@"; }
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
in_dir() { (cd "$data/$1" && shift && exec "$@"); }
ratio() {  # ratio <what> <ms> <reference ms> <target or "">
  awk -v w="$1" -v a="$2" -v b="$3" -v t="$4" 'BEGIN {
    r = a / b
    mark = (t != "" && r > t) ? "  ABOVE TARGET" : ""
    printf "  %-44s %9.1f ms / %9.1f ms = %5.2f%s%s\n", w, a, b, r, (t != "" ? " (target <= " t ")" : " [information]"), mark }'
}

line=$'127.0.0.1 www.bench.test\r\n'
echo "commands on 1,000,000 entries, median of $runs runs"
# The writes alternate so that each run starts from the same list.
declare -A t
for verb in ajoute retire desactive active flush add; do t[$verb]=; done
for _ in $(seq "$runs"); do
  t[ajoute]+="$(ms_synced in_dir large "$exe" ajoute 127.0.0.1 www.bench.test) "
  t[retire]+="$(ms_synced in_dir large "$exe" retire www.bench.test) "
  t[desactive]+="$(ms_synced in_dir large "$exe" desactive site-999990.test) "
  t[active]+="$(ms_synced in_dir large "$exe" active site-999990.test) "
  t[flush]+="$(ms_synced "$ref" flush "$data/reference.txt" "$line") "
  t[add]+="$(ms_synced "$ref" add "$data/reference.txt" "$line") "
  cp "$data/large/hosts.txt" "$data/reference.txt"
done
declare -A m
for verb in "${!t[@]}"; do m[$verb]=$(tr ' ' '\n' <<< "${t[$verb]}" | grep . | median); done
for verb in ajoute retire desactive active; do
  ratio "$verb / write+fsync of the list" "${m[$verb]}" "${m[flush]}" 1.2
done
ratio "ajoute / a hosts tool's add (C)" "${m[ajoute]}" "${m[add]}" ""

for verb in liste etat directives; do
  bytes=$(in_dir large "$exe" "$verb" 2>/dev/null | wc -c)
  a= b=
  for _ in $(seq "$runs"); do
    a+="$(ms in_dir large "$exe" "$verb") "
    b+="$(ms "$ref" read "$data/large/hosts.txt" "$bytes") "
  done
  ratio "$verb / read the list, print $bytes bytes" \
    "$(tr ' ' '\n' <<< "$a" | grep . | median)" "$(tr ' ' '\n' <<< "$b" | grep . | median)" 1.2
done

a= b=
for _ in $(seq $((runs * 4))); do
  a+="$(ms in_dir empty "$exe" etat) "
  b+="$(ms "$ref" read "$data/empty/hosts.txt" 31) "
done
ratio "start-up: etat, empty list / C reading it" \
  "$(tr ' ' '\n' <<< "$a" | grep . | median)" "$(tr ' ' '\n' <<< "$b" | grep . | median)" 1.2
echo "  (hostile and hostsed are no Debian packages: the C reference stands for them)"
