#!/usr/bin/env bash
# Refuses a C++ file of the tree that clang-format would change. The version is pinned
# (Debian's clang-format-14): another version formats some constructs differently, and
# a check that moves with the machine's version would fail on code nobody touched.
# With --fix it formats the files in place instead.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
format="clang-format-14"
command -v "$format" >/dev/null || { echo "check_format.sh: $format is not installed (scripts/install-deps.sh)" >&2; exit 1; }
mapfile -t files < <(cd "$here" && git ls-files '*.cpp' '*.hpp' '*.h' '*.cc')
cd "$here"
if [[ "${1:-}" == "--fix" ]]; then
  "$format" -i -- "${files[@]}"
else
  "$format" --dry-run --Werror -- "${files[@]}"
fi
