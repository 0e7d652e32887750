#!/usr/bin/env bash
# Formats every C++ file of the tree with .clang-format (clang-format 14).
#   Usage: scripts/format.sh           rewrites the files in place
#          scripts/format.sh --check   lists the files that differ; status 1 if any
set -euo pipefail
cd "$(dirname "$0")/.."
cf=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$cf" ]; then echo "clang-format not found (bash scripts/setup.sh installs it)" >&2; exit 2; fi

mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.hpp' '*.cc' '*.c' '*.inl' | grep -v '^tools/validator/node_modules/')
if [ "${1:-}" = --check ]; then
  status=0
  for f in "${files[@]}"; do
    if ! "$cf" --style=file "$f" | cmp -s - "$f"; then echo "$f"; status=1; fi
  done
  [ $status -eq 0 ] || echo "These files differ from .clang-format; run: bash scripts/format.sh" >&2
  exit $status
fi
"$cf" --style=file -i "${files[@]}"
