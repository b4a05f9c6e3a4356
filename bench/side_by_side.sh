#!/usr/bin/env bash
# Times `tintaver --render` side by side with other raw developers' command-line
# exports on the same files in one run: whole-process wall time and peak resident
# memory of each, and the ratio of ours to each peer's. A peer is given as
# --peer 'label=command', where the command holds {in} for the picture and {out} for
# the file it writes and {dir} for a scratch folder of its own; a peer whose program
# is not installed is skipped. Without files it makes a 24-megapixel 16-bit PNG
# (bench/make_picture.py) and a 12-megapixel DNG (bench/make_dng.py), and uses the test
# raw beside the checkout when there is one.
#
# Usage: side_by_side.sh <tintaver-binary> [--peer 'label=command' ...] [picture ...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
binary="$(realpath "${1:?the tintaver binary}")"
shift
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

peers=()
pictures=()
while (($#)); do
  if [[ "$1" == --peer ]]; then
    peers+=("${2:?--peer needs label=command}")
    shift 2
  else
    pictures+=("$1")
    shift
  fi
done
if ((${#pictures[@]} == 0)); then
  /usr/bin/python3 "$here/bench/make_picture.py" "$scratch/picture24.png"
  /usr/bin/python3 "$here/bench/make_dng.py" "$scratch/mosaic12.dng"
  pictures=("$scratch/picture24.png" "$scratch/mosaic12.dng")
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
  for peer in "${peers[@]}"; do
    label="${peer%%=*}"
    template="${peer#*=}"
    read -r -a words <<<"$template"
    if ! command -v "${words[0]}" >/dev/null; then
      printf "%-28s %-16s %9s\n" "" "$label" "skipped (not installed)"
      continue
    fi
    mkdir -p "$scratch/peer"
    command_words=()
    for word in "${words[@]}"; do
      word="${word//\{in\}/$picture}"
      word="${word//\{out\}/$scratch/peer.jpg}"
      command_words+=("${word//\{dir\}/$scratch/peer}")
    done
    read -r s mb < <(measure "${command_words[@]}")
    rm -rf "$scratch/peer.jpg" "$scratch/peer"
    printf "%-28s %-16s %9s %9s %8s\n" "" "$label" "$s" "$mb" "$(awk -v a="$ours_s" -v b="$s" 'BEGIN { printf "%.2f", a / b }')"
  done
done
