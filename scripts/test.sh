#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: once in a normal build and once
# with AddressSanitizer and UndefinedBehaviorSanitizer for the engine and its platform layers.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVERMANA_BENCH=ON
cmake --build build -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVERMANA_SANITIZE=ON -DVERMANA_ENGINE_ONLY=ON
cmake --build build-asan -j "$jobs"

export QT_QPA_PLATFORM=offscreen
status=0
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600) || status=1
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j "$jobs" --timeout 900) || status=1
exit $status
