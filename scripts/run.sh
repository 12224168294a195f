#!/usr/bin/env bash
# Installs what is needed, builds the program and its helper tools (not the tests) and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g -DNDEBUG"
cmake --build build -j "$(nproc)" --target vermana vermana-schema vermana-photo
# The program folder gets the tables it lacks; tables already there keep their data.
build/app/vermana-schema app/tables/schema.sql build/app >/dev/null
# And the default photo "foto1.jpg" when it has none.
QT_QPA_PLATFORM=offscreen build/app/vermana-photo build/app
exec build/app/vermana "$@"
