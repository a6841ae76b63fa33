#!/usr/bin/env bash
# Checks that every tracked C++ file is formatted as the repository's .clang-format says:
#   scripts/check-format.sh
# Lists each file clang-format would change (with the lines) and fails when there is any; to
# format one: clang-format -i FILE.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
if [ "${#files[@]}" -eq 0 ]; then
  echo "check-format: no C++ files found (not a git checkout?)" >&2
  exit 1
fi
clang-format --style=file --dry-run --Werror "${files[@]}"
echo "check-format: ${#files[@]} files formatted"
