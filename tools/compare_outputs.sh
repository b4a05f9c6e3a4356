#!/usr/bin/env bash
# Renders the sample picture, the test raw (tests/data) on the CPU and on the software
# device, and the default .cube export with one build, keeps the SPIR-V the device run
# compiled (one file per kernel and precision, named by its source's hash), and either stores them or compares them byte
# for byte with outputs stored earlier, so that a change meant to keep every output
# can be checked against the build before it. A PNG is kept as its picture data (its
# data chunks inflated: each row's filter byte and filtered samples), so that a change
# of the compressor alone keeps it.
#
# Usage: compare_outputs.sh store   <tintaver-binary> <folder>
#        compare_outputs.sh compare <tintaver-binary> <folder>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:?store or compare}"
binary="$(realpath "${2:?the tintaver binary}")"
folder="${3:?a folder for the outputs}"
raw="$here/tests/data/CanonEOSD30.CRW"

render_all() {
  local out="$1"
  mkdir -p "$out"
  (cd "$here" && env -u TINTAVER_GPU_SOFTWARE "$binary" --render samples/chart.png "$out/chart.png" >/dev/null 2>&1)
  (cd "$here" && env -u TINTAVER_GPU_SOFTWARE "$binary" --export-lut "$out/look.cube" >/dev/null 2>&1)
  if [[ -f "$raw" ]]; then
    (cd "$here" && env -u TINTAVER_GPU_SOFTWARE "$binary" --render "$raw" "$out/raw.png" >/dev/null 2>&1)
    (cd "$here" && env -u TINTAVER_GPU_SOFTWARE "$binary" --raw-to-tiff "$raw" "$out/raw.tif" >/dev/null 2>&1)
    local cache
    cache="$(mktemp -d)"
    (cd "$here" && XDG_CACHE_HOME="$cache" TINTAVER_GPU_SOFTWARE=1 \
      "$binary" --render "$raw" "$out/raw-device.png" >/dev/null 2>&1)
    cp "$cache"/tintaver/gpu/spirv-*.bin "$out/"
    rm -rf "$cache"
  fi
  python3 "$here/tools/png_picture_data.py" "$out"/*.png
  rm "$out"/*.png
}

case "$mode" in
  store)
    render_all "$folder"
    (cd "$folder" && sha256sum -- * > SHA256SUMS)
    echo "stored $(wc -l < "$folder/SHA256SUMS") outputs in $folder"
    ;;
  compare)
    fresh="$(mktemp -d)"
    trap 'rm -rf "$fresh"' EXIT
    render_all "$fresh"
    (cd "$fresh" && sha256sum -c "$folder/SHA256SUMS")
    ;;
  *)
    echo "usage: compare_outputs.sh store|compare <tintaver-binary> <folder>" >&2
    exit 2
    ;;
esac
