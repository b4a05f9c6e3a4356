#!/usr/bin/env bash
# Takes 50 screenshots of the window under a private Xvfb (every demo scene, every
# module's card, the sample chart and the test raw open, in both themes) with one
# build, and either stores them or compares them byte for byte with screenshots
# stored earlier (the PNGs are kept beside them to be looked at), so that a change meant to keep the window as it is can be checked
# against the build before it. Each screenshot is kept as its picture data (its PNG
# data chunks inflated), as compare_outputs.sh keeps renders.
#
# The screenshot of an open picture does not wait for the picture's own tile in the
# contact sheet, which renders its thumbnail once the look has settled: on a busy
# machine the tile may be drawn or still hatched, so a difference of the raw-* shots
# in that tile alone (left column, below the Presets card) is that race; run again.
#
# Usage: compare_screens.sh store   <tintaver-binary> <folder>
#        compare_screens.sh compare <tintaver-binary> <folder>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:?store or compare}"
binary="$(realpath "${2:?the tintaver binary}")"
folder="${3:?a folder for the screenshots}"
raw="$here/tests/data/CanonEOSD30.CRW"

scenes=(slider mini header panel panel-collapsed denoise curate-fav curate-pins menu row-menu basic favs dialog
        presets contact-sheet)
modules=(input crop denoise capture_sharpen export lut_export exposure white_balance hdr film_stock spectral optical
         film_density grain enlarger selective colorize paper_stock paper_development negative_conversion scanner
         sharpen interface performance modules debug about)

shoot_all() {
  local out="$1" work display server
  mkdir -p "$out"
  work="$(mktemp -d)"
  Xvfb -displayfd 1 -screen 0 1920x1200x24 -nolisten tcp -noreset >"$work/display" 2>/dev/null &
  server=$!
  while [[ ! -s "$work/display" ]]; do
    kill -0 "$server" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.1
  done
  display=":$(head -n1 "$work/display")"
  shot() {
    local name="$1"
    shift
    rm -rf "$work/config"
    mkdir -p "$work/config"
    (cd "$here" && DISPLAY="$display" LIBGL_ALWAYS_SOFTWARE=1 TINTAVER_SETTINGS="$work/config/settings.json" \
      HOME="$work" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data" \
      "$binary" "$@" --screenshot "$out/$name.png" >/dev/null 2>"$work/err") ||
      { echo "screenshot $name failed: $(cat "$work/err")" >&2; kill "$server"; exit 1; }
  }
  local scene module theme
  for scene in "${scenes[@]}"; do shot "scene-$scene" --demo "$scene" --size 1280x900; done
  for module in "${modules[@]}"; do shot "module-$module" --demo "module:$module" --size 400x1600; done
  for theme in dark light; do
    shot "chart-$theme" --open "$here/samples/chart.png" --size 1600x1000 --theme "$theme"
    shot "raw-$theme" --open "$raw" --size 1600x1000 --theme "$theme"
    shot "basic-$theme" --demo basic --size 1280x900 --theme "$theme"
    shot "presets-$theme" --demo presets --size 1280x900 --theme "$theme"
  done
  kill "$server"
  wait "$server" 2>/dev/null || true
  rm -rf "$work"
  python3 "$here/tools/png_picture_data.py" "$out"/*.png
}

case "$mode" in
  store)
    shoot_all "$folder"
    (cd "$folder" && sha256sum -- *.picture > SHA256SUMS)
    echo "stored $(wc -l < "$folder/SHA256SUMS") screenshots in $folder"
    ;;
  compare)
    fresh="$(mktemp -d)"
    shoot_all "$fresh"
    if (cd "$fresh" && sha256sum -c --quiet "$folder/SHA256SUMS"); then
      echo "all $(wc -l < "$folder/SHA256SUMS") screenshots identical"
      rm -rf "$fresh"
    else
      echo "the screenshots that differ are kept in $fresh" >&2
      exit 1
    fi
    ;;
  *)
    echo "usage: compare_screens.sh store|compare <tintaver-binary> <folder>" >&2
    exit 2
    ;;
esac
