#!/usr/bin/env bash
# Checks that every tracked C++ file keeps the style of .clang-format: lists
# each line that differs and fails when one does. `clang-format -i FILE`
# puts a file right.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
[ ${#files[@]} -eq 0 ] && exit 0
if ! clang-format --dry-run --Werror "${files[@]}"; then
  echo "check-format: these files differ from .clang-format; run clang-format -i on them" >&2
  exit 1
fi
