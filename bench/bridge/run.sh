#!/usr/bin/env bash
# Builds the bridge benchmark's program variant and prints its figures. Usage:
# bench/bridge/run.sh [--runs N]; BUILD_DIR picks the build folder (default build/bench, the
# "bench" preset's), BUILD_TYPE its build type (default Release).
set -euo pipefail
cd "$(dirname "$0")/../.."

build_dir="${BUILD_DIR:-build/bench}"
build_type="${BUILD_TYPE:-Release}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DTOLVEX_BENCH=ON >/dev/null
cmake --build "$build_dir" --target tolvex-bench-bridge >/dev/null

exec dbus-run-session -- /usr/bin/python3 bench/bridge/bridge_bench.py \
  "$build_dir/bench/bridge/tolvex-bench-bridge" "$@"
