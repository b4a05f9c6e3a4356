#!/usr/bin/env bash
# Installs what is missing, then configures and builds.
# Usage: build.sh [--target NAME] [build-dir] [cmake args...]
# Without --target every target is built: the program, the tests and the benchmarks.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
target=()
if [[ "${1:-}" == --target ]]; then
  target=(--target "${2:?--target needs a name}")
  shift 2
fi
"$here/scripts/install-deps.sh"
dir="${1:-$here/build}"
shift || true
cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$dir" --parallel "$(nproc)" "${target[@]}"
