#!/usr/bin/env bash
# Times `tintaver --render` side by side with darktable-cli and rawtherapee-cli on the
# same files in one run: whole-process wall time and peak resident memory of each, and
# the ratios of ours to each peer's. A peer that is not installed is skipped. Without
# files it makes a 24-megapixel 16-bit PNG (bench/make_picture.py) and uses the test
# raw beside the checkout when there is one.
#
# Usage: side_by_side.sh <tintaver-binary> [picture ...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
binary="$(realpath "${1:?the tintaver binary}")"
shift
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

pictures=("$@")
if ((${#pictures[@]} == 0)); then
  /usr/bin/python3 "$here/bench/make_picture.py" "$scratch/picture24.png"
  pictures=("$scratch/picture24.png")
  for raw in "$here/../shared/testdata/CanonEOSD30.CRW" "$here/../../shared/testdata/CanonEOSD30.CRW"; do
    if [[ -f "$raw" ]]; then pictures+=("$raw"); break; fi
  done
fi

# Runs a command and prints "<seconds> <peak MB>".
measure() {
  local log="$scratch/time.txt"
  /usr/bin/time -f "%e %M" -o "$log" "$@" >/dev/null 2>&1 || { echo "failed"; return; }
  awk '{ printf "%.2f %.0f\n", $1, $2 / 1024 }' "$log"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
printf "%-28s %-16s %9s %9s %8s\n" "picture" "program" "seconds" "peak MB" "ratio"
for picture in "${pictures[@]}"; do
  name="$(basename "$picture")"
  read -r ours_s ours_mb < <(measure "$binary" --render "$picture" "$scratch/ours.png")
  printf "%-28s %-16s %9s %9s %8s\n" "$name" "tintaver" "$ours_s" "$ours_mb" "1.00"
  if command -v darktable-cli >/dev/null; then
    read -r s mb < <(measure darktable-cli "$picture" "$scratch/dt.jpg" --core --configdir "$scratch/darktable")
    rm -f "$scratch/dt.jpg"
    printf "%-28s %-16s %9s %9s %8s\n" "" "darktable-cli" "$s" "$mb" "$(awk -v a="$ours_s" -v b="$s" 'BEGIN { printf "%.2f", a / b }')"
  else
    printf "%-28s %-16s %9s\n" "" "darktable-cli" "skipped (not installed)"
  fi
  if command -v rawtherapee-cli >/dev/null; then
    read -r s mb < <(measure rawtherapee-cli -Y -o "$scratch/rt.jpg" -c "$picture")
    rm -f "$scratch/rt.jpg"
    printf "%-28s %-16s %9s %9s %8s\n" "" "rawtherapee-cli" "$s" "$mb" "$(awk -v a="$ours_s" -v b="$s" 'BEGIN { printf "%.2f", a / b }')"
  else
    printf "%-28s %-16s %9s\n" "" "rawtherapee-cli" "skipped (not installed)"
  fi
done
