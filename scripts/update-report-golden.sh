#!/usr/bin/env bash
# Writes the golden files of the report forms (tests/app/reports/golden/<form>.txt) anew from the
# current layout. Run it only when a layout changed on purpose, then read the diff before
# committing it. Usage: scripts/update-report-golden.sh [build folder, default build]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target test_app
QT_QPA_PLATFORM=offscreen VERMANA_UPDATE_GOLDEN=1 "$build/tests/test_app" --gtest_filter='EveryReportTest.GoldenOutput'
git -C "$root" status --short -- tests/app/reports/golden
git -C "$root" diff --stat -- tests/app/reports/golden
