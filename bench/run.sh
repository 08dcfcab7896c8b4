#!/usr/bin/env bash
# Runs the built benchmarks, then the start-up measure, and prints every
# ratio against its target at the end. Builds nothing: expects the release
# build (cmake --preset release && cmake --build --preset release).
#
# Benchmarks inform, they do not gate: the exit status is 0 even when a
# figure is above its target (a line says "ABOVE TARGET"); it is not 0 only
# when a benchmark is missing or fails to run.
# Usage: bench/run.sh [--quick]   (--quick: short runs, well under 2 minutes)
set -uo pipefail
cd "$(dirname "$0")/.."
bin=build/release/bench

quick=no
[ "${1:-}" = --quick ] && quick=yes
args=()
startup_runs=5
startup_sizes="100000 1000000 3000000"
sites=10000
if [ "$quick" = yes ]; then
  args=(--benchmark_min_time=0.2)
  startup_runs=3
  startup_sizes="100000 1000000"
  sites=1000
fi

log=$(mktemp "${TMPDIR:-/tmp}/ormeau-bench.XXXXXX")
trap 'rm -f "$log"' EXIT
status=0

run() {
  local name=$1
  shift
  echo "== $name"
  "$@" 2>&1 | tee -a "$log"
  local rc=${PIPESTATUS[0]}
  if [ "$rc" -ne 0 ]; then
    echo "$name: failed (status $rc)"
    status=1
  fi
}

for b in core_bench ui_bench long_entry_bench vhosts_bench authority_bench; do
  if [ -x "$bin/$b" ]; then
    run "$b" "$bin/$b" "${args[@]}"
  elif [ "$b" != vhosts_bench ]; then
    echo "$b: not built; run: cmake --build --preset release"
    status=1
  fi
done
run startup bench/startup.sh "$startup_runs" "$startup_sizes"
run helper_bench bench/helper_bench.sh "${args[@]}"
run site_probe_bench bench/site_probe_bench.sh "${args[@]}"
if [ -x "$bin/https_bench" ]; then
  run https_bench "$bin/https_bench" "$sites"
  run launch_frames_bench env QT_QPA_PLATFORM=offscreen "$bin/launch_frames_bench" "$sites"
  run site_bench bench/site_bench.sh "$sites"
fi
run commands bench/commands.sh "$startup_runs"

echo
echo "== Summary"
grep -E ' / |ratio|growth|: .* ms|x the list file|ABOVE|unchanged click|^  (click |row click|\+ Ajouter|Charger|Vider|Enregistrer|Generer)' "$log" | grep -vE "^\S*BM_|^Benchmark" | sed 's/\x1b\[[0-9;]*m//g'
above=$(grep "ABOVE" "$log" | grep -vc "figure(s)" || true)
if [ "$above" -gt 0 ]; then
  echo "ABOVE TARGET: $above figure(s) above their target (see the lines marked above)"
else
  echo "Every figure within its target."
fi
exit "$status"
