#!/usr/bin/env bash
# Installs every dependency, builds with warnings as errors and runs every test (unit, page scripts, end to end).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
if [ -f tests/page-scripts/package-lock.json ]; then
  (cd tests/page-scripts && npm ci --no-audit --no-fund --loglevel=error)
fi

# A short smoke run of the JSON reader's fuzzer; long runs are on demand (fuzz/CMakeLists.txt).
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target json_reader_fuzzer
mkdir -p build/fuzz/corpus
build/fuzz/fuzz/json_reader_fuzzer -max_total_time=10 -max_len=4096 -timeout=5 \
  -artifact_prefix=build/fuzz/ build/fuzz/corpus fuzz/seeds 2>&1 | tail -n 3

cmake --preset ci
cmake --build --preset ci -j"$(nproc)"
ctest --preset ci -j"$(nproc)"
