#!/usr/bin/env bash
# Installs the Debian packages Epilune needs to build, run, test and benchmark.
# Runs apt-get update only when something is missing.
set -euo pipefail
PACKAGES=(
  build-essential cmake pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5opengl5-dev qttools5-dev qttools5-dev-tools
  libopencv-dev libpng-dev libjpeg-dev zlib1g-dev libexiv2-dev
  libgtest-dev googletest libbenchmark-dev
  libgl1-mesa-dri libglu1-mesa-dev
  xvfb xauth x11-utils imagemagick parallel jq
  libimage-exiftool-perl python3-pil
  fonts-ipafont-gothic fonts-dejavu-core
)
missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
