#!/usr/bin/env bash
# How the decoders hold up on a machine whose cores are all taken: the decode
# benchmarks (bench/decode_bench.cpp) of a 24-megapixel photograph's PNG, a
# 12-megapixel DNG and the test raw, each beside its floor, run once on the machine as
# it is and once with busy loops beside them, twice as many as the cores. The PNG's
# floor is libdeflate inflating the same stream on one thread; a raw's, the same
# decode on one thread. For each it prints the medians and the ratio of the decode to
# its floor, quiet and loaded, and the load average the runs saw. Without files it
# makes the PNG from the test raw (bench/make_photo.py) and the DNG (bench/make_dng.py).
#
# Usage: decode_load.sh <build-dir> [--runs N] [--photo photo.png] [--dng mosaic.dng]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath "${1:?the build folder}")"
shift
runs=5
photo=""
dng=""
while (($#)); do
  case "$1" in
    --runs) runs="${2:?--runs needs a count}"; shift 2 ;;
    --photo) photo="$(realpath "${2:?--photo needs a file}")"; shift 2 ;;
    --dng) dng="$(realpath "${2:?--dng needs a file}")"; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
scratch="$(mktemp -d)"
loops=()
stop_loops() {
  local pid
  for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${loops[@]}"; do wait "$pid" 2>/dev/null || true; done
  loops=()
}
trap 'stop_loops; rm -rf "$scratch"' EXIT

if [[ -z "$photo" ]]; then
  "$build/tintaver" --raw-to-tiff "$here/tests/data/CanonEOSD30.CRW" "$scratch/developed.tif" >/dev/null 2>&1
  /usr/bin/python3 "$here/bench/make_photo.py" "$scratch/developed.tif" "$scratch/photo24.png"
  rm -f "$scratch/developed.tif"
  photo="$scratch/photo24.png"
fi
if [[ -z "$dng" ]]; then
  /usr/bin/python3 "$here/bench/make_dng.py" "$scratch/mosaic12.dng"
  dng="$scratch/mosaic12.dng"
fi

# The pairs of benchmarks: a decode and its floor.
pairs=(
  "photo PNG 24 MP|decode/photo_png16/|inflate_only/photo_png16/"
  "DNG 12 MP|decode/dng12/|decode/dng12_one_thread/"
  "test raw|decode/test_raw/|decode/test_raw_one_thread/"
)
filter='^(decode/photo_png16|inflate_only/photo_png16|decode/dng12|decode/dng12_one_thread|decode/test_raw|decode/test_raw_one_thread)/'

# Runs the benchmarks and writes "name median_ms" lines to $1.
measure() {
  TINTAVER_BENCH_PHOTO="$photo" TINTAVER_BENCH_DNG="$dng" "$build/tintaver_bench" \
    --benchmark_filter="$filter" --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null |
    awk -F, '/_median"?,/ { name = $1; gsub(/"/, "", name); sub(/iterations:[0-9]+\/real_time_median/, "", name); print name, $3 }' >"$1"
}

load_now() { cut -d' ' -f1 /proc/loadavg; }

quiet_load="$(load_now)"
measure "$scratch/quiet.txt"
quiet_after="$(load_now)"

cores="$(nproc)"
for ((k = 0; k < 2 * cores; ++k)); do
  /bin/sh -c 'while :; do :; done' &
  loops+=("$!")
done
sleep 5
loaded_load="$(load_now)"
measure "$scratch/loaded.txt"
loaded_after="$(load_now)"
stop_loops

echo "$cores cores; median of $runs runs; load average quiet $quiet_load..$quiet_after," \
  "with $((2 * cores)) busy loops $loaded_load..$loaded_after"
printf "%-18s %-7s %12s %12s %8s\n" "picture" "machine" "decode ms" "floor ms" "ratio"
for pair in "${pairs[@]}"; do
  IFS='|' read -r label ours floor <<<"$pair"
  for run in quiet loaded; do
    a="$(awk -v n="$ours" '$1 == n { print $2 }' "$scratch/$run.txt")"
    b="$(awk -v n="$floor" '$1 == n { print $2 }' "$scratch/$run.txt")"
    ratio="$(awk -v a="$a" -v b="$b" 'BEGIN { if (a != "" && b + 0 > 0) printf "%.2f", a / b; else print "-" }')"
    printf "%-18s %-7s %12s %12s %8s\n" "$label" "$run" "${a:--}" "${b:--}" "$ratio"
    label=""
  done
done
