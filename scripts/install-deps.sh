#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Tintaver needs.
# Idempotent: when everything is present it only checks and returns.
# Usage: install-deps.sh [--fuzz]; with --fuzz also the clang whose libFuzzer and
# sanitizer runtimes build the fuzz targets (scripts/test.sh asks for it).
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache lld pkg-config git python3 python3-numpy
  libgtest-dev libgmock-dev libbenchmark-dev
  libspdlog-dev libfmt-dev libtbb-dev zlib1g-dev
  libraw-dev libpng-dev libdeflate-dev libjpeg62-turbo-dev libtiff-dev libtiff-tools
  libtomlplusplus-dev libfftw3-dev libeigen3-dev liblmdb-dev libxxhash-dev
  libcurl4-openssl-dev libarchive-dev libssl-dev ca-certificates openssl librsvg2-dev libglib2.0-dev
  libvulkan-dev mesa-vulkan-drivers libshaderc-dev glslang-dev spirv-tools vulkan-tools mesa-utils
  libglfw3-dev libimgui-dev libgtk-3-dev libgl-dev libstb-dev xvfb xauth xdotool fonts-inter libx11-dev
  colord-data opencolorio-tools liblcms2-utils libraw-bin clang-format-14
)
if [[ "${1:-}" == --fuzz ]]; then
  packages+=(clang-19 libclang-rt-19-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  SUDO=sudo
else
  SUDO=
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
