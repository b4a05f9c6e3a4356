#!/usr/bin/env bash
# Builds the program alone (the tests and benchmarks are built by scripts/test.sh) and
# runs it with the given arguments.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/build.sh" --target tintaver "$here/build" >&2
exec "$here/build/tintaver" "$@"
