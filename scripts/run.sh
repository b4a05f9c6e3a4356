#!/usr/bin/env bash
# Builds Tintaver and runs it with the given arguments.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/build.sh" "$here/build" >&2
exec "$here/build/tintaver" "$@"
