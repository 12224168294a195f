#!/usr/bin/env bash
# Installs what is needed, builds everything and starts the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g -DNDEBUG"
cmake --build build -j "$(nproc)"
# The program folder gets the tables it lacks; tables already there keep their data.
if [ -x build/app/vermana-schema ]; then
  build/app/vermana-schema app/tables/schema.sql build/app >/dev/null
fi
# And the default photo "foto1.jpg" when it has none.
if [ -x build/app/vermana-photo ]; then
  QT_QPA_PLATFORM=offscreen build/app/vermana-photo build/app
fi
if [ -x build/app/vermana ]; then
  exec build/app/vermana "$@"
fi
echo "Built the engine and its tests. The Vermana program itself is not built yet: it comes with the application layers."
