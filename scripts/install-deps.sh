#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; does nothing when all are present.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  qt6-base-dev qt6-svg-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcli11-dev
  # make compare: Boost.Polygon (header-only) and scikit-image for /usr/bin/python3
  libboost-dev python3-skimage
  # the tool: TIFF and WebP pictures; its tests draw its SVG with rsvg-convert
  qt6-image-formats-plugins librsvg2-bin
  # PNG read with libpng itself, libtiff's messages caught: both libraries' headers
  libpng-dev libtiff-dev
  # the Python module and its tests, for /usr/bin/python3
  python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pandas python3-pytest
  python3-jsonschema
  # the batch runner and its cluster tests
  python3-dask python3-distributed python3-tqdm
  # make fuzz: clang with its sanitizer and libFuzzer run-time (Debian 12's clang is 14)
  clang libclang-rt-14-dev
  # make docs and its tests: the pictures, plots and text drawn with matplotlib
  python3-matplotlib fonts-dejavu-core
  # the window's test under a real X server
  xvfb openbox
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
