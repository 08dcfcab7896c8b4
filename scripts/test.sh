#!/usr/bin/env bash
# Sets up, checks the C++ files' style (scripts/check-format.sh), builds and
# runs every test: the optimised build, the benchmarks' ratios (they inform
# and never fail the run), the Debian package installed into a fresh Debian 12
# root, then the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer. In CI (CI=true) it also builds every target
# with Clang, without a preset, warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh test
jobs=$(nproc)

# The C++ files keep the style of .clang-format, checked before anything is built.
scripts/check-format.sh

cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

bench/run.sh --quick || echo "benchmarks: a benchmark did not run (see above)"

deb=$(scripts/package.sh | tail -n 1)
as_root=()
[ "$(id -u)" -ne 0 ] && as_root=(sudo)
"${as_root[@]}" bash tests/package/package_test.sh "$deb"

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

if [ "${CI:-}" = true ]; then
  # A plain build, as a packager makes it, with Debian's other compiler.
  CXX=clang++ cmake -S . -B build/clang -DCMAKE_BUILD_TYPE=Debug -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
  cmake --build build/clang -j "$jobs"
fi
