#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test.
# The last lines printed are the test runner's summary.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
JOBS=${JOBS:-$(nproc)}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$JOBS"

# Fuzz the readers for a bounded time (clang's libFuzzer); a crash fails the run.
if [ -x scripts/fuzz.sh ]; then
  bash scripts/fuzz.sh
fi

cd build
ctest --output-on-failure -j "$JOBS"
