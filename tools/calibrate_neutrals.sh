#!/usr/bin/env bash
# Recalibrates the neutral enlarger filtration for every film and paper of the built-in
# profiles and ships the result as the built-in table. Rerun whenever the profiles change.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/build.sh" "$here/build" >/dev/null
cd "$here"
TINTAVER_LOG=info ./build/tintaver --calibrate-neutral-filters --write-neutral-filters | grep -v '^info '
cp data/enlarger_neutral_ymc_filters.json assets/neutral/enlarger_neutral_ymc_filters.json
"$here/scripts/build.sh" "$here/build" >/dev/null
