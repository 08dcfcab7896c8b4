#!/usr/bin/env bash
# Sets up, checks the C++ files' style (scripts/check-format.sh), builds and
# runs every test: the optimised build, the benchmarks' ratios (they inform
# and never fail the run), the Debian package installed into a fresh Debian 12
# root, then the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer. In CI (CI=true) it also builds every target
# with Clang, without a preset, warnings as errors. A failing stage does not
# stop the ones after it; the run fails at the end, naming each.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh test
jobs=$(nproc)

# A stage that fails is told at the end; the stages after it still run, so
# that one failing test does not hide the package's or the sanitizers' runs.
failed=()
stage() {
  local name=$1
  shift
  echo "== $name"
  "$@" || failed+=("$name")
}

# The C++ files keep the style of .clang-format, checked before anything is built.
stage "style (scripts/check-format.sh)" scripts/check-format.sh

cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
stage "tests (release)" ctest --preset release -j "$jobs"

bench/run.sh --quick || echo "benchmarks: a benchmark did not run (see above)"

package_test() {
  local deb as_root=()
  deb=$(scripts/package.sh | tail -n 1) || return 1
  [ "$(id -u)" -ne 0 ] && as_root=(sudo)
  "${as_root[@]}" bash tests/package/package_test.sh "$deb"
}
stage "the Debian package in a fresh root" package_test

sanitized() {
  cmake --preset asan >/dev/null &&
    cmake --build --preset asan -j "$jobs" &&
    ctest --preset asan -j "$jobs"
}
stage "tests (AddressSanitizer, UndefinedBehaviorSanitizer)" sanitized

if [ "${CI:-}" = true ]; then
  # A plain build, as a packager makes it, with Debian's other compiler.
  clang_build() {
    CXX=clang++ cmake -S . -B build/clang -DCMAKE_BUILD_TYPE=Debug -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null &&
      cmake --build build/clang -j "$jobs"
  }
  stage "the Clang build" clang_build
fi

if [ ${#failed[@]} -ne 0 ]; then
  printf 'FAILED: %s\n' "${failed[@]}"
  exit 1
fi
echo "every stage passed"
