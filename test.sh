#!/usr/bin/env bash
# Installs what is missing, builds Epilune with its tests and runs every test under a
# virtual display (the panes need an OpenGL context).
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
cd build
xvfb-run -a -s "-screen 0 1600x1200x24" ctest --output-on-failure "$@"
