#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test:
#  1. a normal build (g++) of everything, with the tests of the program, the report engine and the
#     widget layer, the server's and the SQL tests, and the benchmarks, optimised as the program is;
#  2. the engine and its platform layers with all their tests under AddressSanitizer and
#     UndefinedBehaviorSanitizer (clang),
#     which also builds the libFuzzer targets and runs each for a bounded time;
#  3. the thread-safety tests of the support library and the database server's tests under
#     ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
jobs=$(nproc)
fuzz_seconds=${VERMANA_FUZZ_SECONDS:-20}
export QT_QPA_PLATFORM=offscreen
status=0
# Each stage says when it starts, in seconds since the script began, so its length can be read off.
stage() { echo "== $1 (at ${SECONDS} s)"; }

stage "normal build"
# The test build is optimised as run.sh builds the program (-O2) but carries no debug information,
# which would double its build time and which no test reads.
# The engine's own tests are built and run in the sanitizer build below; this build runs the
# program's, the report engine's, the widget layer's and the server's, and the SQL tests a second
# time: rows or plans that come out wrong only in an optimised engine are caught here. The SQL
# layer's files are compiled one by one, not in batches, so that each must include what it uses.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
  -DVERMANA_BENCH=ON -DVERMANA_ENGINE_TESTS=OFF -DVERMANA_SERVER_TESTS=ON -DVERMANA_SQL_TESTS=ON \
  -DVERMANA_UNBATCHED_LIBRARIES=engine_sql
cmake --build build -j "$jobs"
# The cursor's source files call and include each other without a circle (read from the objects
# just built, in a few seconds).
python3 scripts/cursor_graph.py --build build --quiet || status=1
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600 -LE server) || status=1
# The server's memory after many large requests, while compressed requests inflate, while one
# user's sessions hold what they may and while many connections read large BLOBs and record
# blocks, is measured with the system's allocator, here alone.
(cd build && ctest --output-on-failure --timeout 600 \
  -R '^(AttackTest\.(TheServersMemoryReturns|CompressedRequestsTakeNoMoreMemory)|UserMemoryTest\.|ServerMemoryTest\.|LargeReadsTest\.)') || status=1
# The floods of connections at full size (500 threads from 249 loopback addresses; 8 x 24 connections
# from one address), here alone too: the sanitized builds run them smaller, their server and flood
# sharing a process many times slower.
(cd build && ctest --output-on-failure --timeout 900 \
  -R '^AttackTest\.AFloodFrom(ManyAddressesShutsOutNoLogin|OneAddressShutsOutNoLoginFromAnother)$') || status=1

stage "sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer) and fuzz targets"
# The code under test is optimised lightly (the sanitizers' own advice: unoptimised, their tests run
# several times longer) and keeps its assertions; line tables are enough for the reports' stacks.
# Position-dependent executables start about a fifth faster, the relocation of a large
# position-independent one being most of a start.
# Each test suite runs in one process: a sanitized process's start and its leak check at exit take
# a third to half a second of processor, more than most tests, and the tests are over a thousand.
# The cursor's files are batched like the others: their objects are read from the normal build.
# The fuzzer's coverage instrumentation goes only into the libraries the fuzz targets drive (see
# fuzz/CMakeLists.txt), not into the test files: there it would make their compile half as long again.
sanitized_flags="-O1 -gline-tables-only"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$sanitized_flags" \
  -DCMAKE_CXX_COMPILER=clang++ -DVERMANA_SANITIZE=ON -DVERMANA_ENGINE_ONLY=ON -DVERMANA_FUZZ=ON \
  -DCMAKE_EXE_LINKER_FLAGS=-no-pie \
  -DVERMANA_TEST_PROCESS_PER_SUITE=ON -DVERMANA_CURSOR_OBJECTS=OFF
cmake --build build-asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The kill and stress tests run ten seconds per mode here (longer runs: set these before calling).
export VERMANA_KILL_SECONDS=${VERMANA_KILL_SECONDS:-10} VERMANA_STRESS_SECONDS=${VERMANA_STRESS_SECONDS:-10}
# The engine's tests keep their files in memory (a tmpfs, where there is one): a disk's syncs made
# them wait a quarter to a third longer, and a process that is killed leaves its writes there as
# on a disk. The platform layer's file tests, the program's tests and the server's tests under
# ThreadSanitizer below keep theirs on the disk.
fast_tmp=
if [ -d /dev/shm ] && [ -w /dev/shm ] && [ "$(stat -f -c %T /dev/shm)" = tmpfs ]; then
  fast_tmp=$(mktemp -d /dev/shm/vermana-tests-XXXXXX)
fi
(cd build-asan && TMPDIR=${fast_tmp:-${TMPDIR:-/tmp}} ctest --output-on-failure -j "$jobs" --timeout 900 -LE platform) || status=1
if [ -n "$fast_tmp" ]; then rm -rf "$fast_tmp"; fi
(cd build-asan && ctest --output-on-failure -j "$jobs" --timeout 900 -L platform) || status=1
# Each fuzz target runs for a bounded time; as many run side by side as there are cores.
fuzz_one() {
  target=$1
  name=$(basename "$target")
  corpus=build-asan/fuzz-corpus/$name
  mkdir -p "$corpus"
  seeds=fuzz/corpus/${name%_fuzz}
  [ -d "$seeds" ] && cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
  dict=()
  [ -f "fuzz/${name%_fuzz}.dict" ] && dict=(-dict="fuzz/${name%_fuzz}.dict")
  echo "-- fuzzing $name for ${fuzz_seconds}s"
  if ! "$target" -max_total_time="$fuzz_seconds" -timeout=10 -max_len=4096 "${dict[@]}" "$corpus" > "build-asan/$name.log" 2>&1; then
    tail -40 "build-asan/$name.log"
    echo "fuzz target $name failed"
    return 1
  fi
}
export -f fuzz_one
export fuzz_seconds
find build-asan/fuzz -maxdepth 1 -type f -name "*_fuzz" | sort | xargs -r -n 1 -P "$jobs" bash -c 'fuzz_one "$0"' || status=1

stage "ThreadSanitizer build of the support library's thread tests and the server's tests"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DVERMANA_ENGINE_ONLY=ON -DVERMANA_CURSOR_OBJECTS=OFF \
  -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
cmake --build build-tsan -j "$jobs" --target test_engine_lib test_engine_server kvsrvr
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j "$jobs" \
  -R '^(ReadWriteSection|ThreadTimer|SpinLock|SignalEvent|CriticalSection)') || status=1
# Every server test but the fuzz tests (their harness is libFuzzer's, which does not run under
# ThreadSanitizer), each bounded in time.
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j "$jobs" --timeout 600 \
  -L server -E '^ServerFuzzTest\.') || status=1

stage "end"
exit $status
