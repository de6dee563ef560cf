#!/usr/bin/env bash
# Installs what is missing, builds Epilune in Release and starts it.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found. Epilune is a desktop program; start it on a desktop, or under a"
  echo "virtual display with:  xvfb-run -a -s '-screen 0 1600x1000x24' build/bin/epilune"
  exit 1
fi
exec build/bin/epilune
