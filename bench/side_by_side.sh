#!/usr/bin/env bash
# Times `tintaver --render` side by side with other raw developers' command-line
# exports on the same files in one run: whole-process wall time and peak resident
# memory of each, and the ratio of ours to each peer's. A peer is given as
# --peer 'label=command', where the command holds {in} for the picture and {out} for
# the file it writes and {dir} for a scratch folder of its own; a peer whose program
# is not installed is skipped. Without files it makes a 24-megapixel 16-bit PNG of a
# photograph from the test raw beside the checkout (bench/make_photo.py; the synthetic
# bench/make_picture.py where there is no raw) and a 12-megapixel DNG
# (bench/make_dng.py), and uses the test raw itself. Each program runs --runs times
# (3 by default) in turn, ours and the peers' alternating, and the median is given.
# A peer is any other raw developer's command-line export installed from Debian's
# packages, for example --peer 'other=other-cli {in} {out}'.
#
# Usage: side_by_side.sh <tintaver-binary> [--runs N] [--peer 'label=command' ...] [picture ...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
binary="$(realpath "${1:?the tintaver binary}")"
shift
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

peers=()
pictures=()
runs=3
while (($#)); do
  if [[ "$1" == --runs ]]; then
    runs="${2:?--runs needs a count}"
    shift 2
  elif [[ "$1" == --peer ]]; then
    peers+=("${2:?--peer needs label=command}")
    shift 2
  else
    pictures+=("$1")
    shift
  fi
done
if ((${#pictures[@]} == 0)); then
  test_raw="$here/tests/data/CanonEOSD30.CRW"
  # The 24-megapixel PNG is made from the test raw, so that it has a photograph's
  # detail and noise and a photograph's decode cost (a flat synthetic picture
  # inflates many times faster); without the raw it is the synthetic one.
  if [[ -n "$test_raw" ]] && "$binary" --raw-to-tiff "$test_raw" "$scratch/developed.tif" >/dev/null 2>&1; then
    /usr/bin/python3 "$here/bench/make_photo.py" "$scratch/developed.tif" "$scratch/photo24.png"
    rm -f "$scratch/developed.tif"
    pictures=("$scratch/photo24.png")
  else
    echo "no test raw: the 24-megapixel PNG is the synthetic picture" >&2
    /usr/bin/python3 "$here/bench/make_picture.py" "$scratch/picture24.png"
    pictures=("$scratch/picture24.png")
  fi
  /usr/bin/python3 "$here/bench/make_dng.py" "$scratch/mosaic12.dng"
  pictures+=("$scratch/mosaic12.dng")
  if [[ -n "$test_raw" ]]; then pictures+=("$test_raw"); fi
fi

# Runs a command and prints "<seconds> <peak MB>".
measure() {
  local log="$scratch/time.txt"
  /usr/bin/time -f "%e %M" -o "$log" "$@" >/dev/null 2>&1 || { echo "failed failed"; return; }
  awk '{ printf "%.2f %.0f\n", $1, $2 / 1024 }' "$log"
}

# The median of the numbers given, or "failed" when one run failed.
median() {
  printf "%s\n" "$@" | sort -g | awk '/failed/ { bad = 1 } { v[NR] = $1 } END {
    if (bad) print "failed"; else print v[int((NR + 1) / 2)] }'
}

# The words of a peer's command for a picture, one a line.
peer_words() {
  local template="$1" picture="$2" word
  read -r -a words <<<"$template"
  for word in "${words[@]}"; do
    word="${word//\{in\}/$picture}"
    word="${word//\{out\}/$scratch/peer.jpg}"
    printf "%s\n" "${word//\{dir\}/$scratch/peer}"
  done
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores; median of $runs runs"
printf "%-28s %-16s %9s %9s %8s\n" "picture" "program" "seconds" "peak MB" "ratio"
for picture in "${pictures[@]}"; do
  name="$(basename "$picture")"
  labels=("tintaver")
  declare -A secs=() mbs=()
  for peer in "${peers[@]}"; do
    label="${peer%%=*}"
    read -r -a words <<<"${peer#*=}"
    if ! command -v "${words[0]}" >/dev/null; then
      secs[$label]="skipped"
      continue
    fi
    labels+=("$label")
  done
  for ((k = 0; k < runs; ++k)); do
    read -r s mb < <(measure "$binary" --render "$picture" "$scratch/ours.png")
    # Every program writes a file that is not there yet: the peers' are removed after
    # each run, and so is ours, outside the time measured (replacing a large file costs
    # the file system tens of milliseconds more than writing a new one).
    rm -f "$scratch/ours.png"
    secs[tintaver]+="$s "
    mbs[tintaver]+="$mb "
    for peer in "${peers[@]}"; do
      label="${peer%%=*}"
      [[ "${secs[$label]:-}" == skipped ]] && continue
      mkdir -p "$scratch/peer"
      mapfile -t command_words < <(peer_words "${peer#*=}" "$picture")
      read -r s mb < <(measure "${command_words[@]}")
      rm -rf "$scratch/peer.jpg" "$scratch/peer"
      secs[$label]+="$s "
      mbs[$label]+="$mb "
    done
  done
  # shellcheck disable=SC2086
  ours_s="$(median ${secs[tintaver]})"
  for peer in "${peers[@]}"; do
    label="${peer%%=*}"
    if [[ "${secs[$label]:-}" == skipped ]]; then
      printf "%-28s %-16s %9s\n" "" "$label" "skipped (not installed)"
    fi
  done
  for label in "${labels[@]}"; do
    # shellcheck disable=SC2086
    s="$(median ${secs[$label]})"
    # shellcheck disable=SC2086
    mb="$(median ${mbs[$label]})"
    ratio="$(awk -v a="$ours_s" -v b="$s" 'BEGIN { if (b + 0 > 0) printf "%.2f", a / b; else print "-" }')"
    [[ "$label" == tintaver ]] && ratio="1.00"
    printf "%-28s %-16s %9s %9s %8s\n" "$name" "$label" "$s" "$mb" "$ratio"
    name=""
  done
  unset secs mbs
done
