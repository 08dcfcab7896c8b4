#!/usr/bin/env bash
# Sets up, builds and runs every test: the optimised build, then the same
# tests under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# benchmarks' ratios.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh test
jobs=$(nproc)

cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

bench/run.sh --quick
