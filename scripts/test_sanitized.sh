#!/usr/bin/env bash
# Builds Epilune with the address and undefined-behaviour sanitizers and runs every test
# under them: any error of ours ends the run. Leak reports that come from system libraries
# (D-Bus, fonts, the GL driver) are suppressed by .ci/lsan.supp; nothing of ours is.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B build-sanitized -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEPILUNE_BENCH=OFF -DEPILUNE_TEST_TIMEOUT=3600 \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build build-sanitized -j"$(nproc)"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$PWD/.ci/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd build-sanitized
run() { xvfb-run -a -s "-screen 0 1600x1200x24" ctest --output-on-failure "$@"; }
# Every program with the leak check, except the window's: Mesa's GL driver leaves two small
# objects of a library it has unloaded by the end, whose owner the check can then no longer
# name or suppress. The window's tests run with every other check of both sanitizers.
run -E '^app/' "$@"
ASAN_OPTIONS="${ASAN_OPTIONS/detect_leaks=1/detect_leaks=0}" run -R '^app/' "$@"
