#!/usr/bin/env bash
# Sets up, builds and runs every test: the optimised build, the benchmarks'
# ratios (they inform and never fail the run), then the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh test
jobs=$(nproc)

cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

bench/run.sh --quick || echo "benchmarks: a benchmark did not run (see above)"

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"
