#!/usr/bin/env bash
# Builds the start-up benchmark's program variant and prints its figures side by side with
# MiniBrowser. Usage: bench/startup/run.sh [--runs N]; BUILD_DIR picks the build folder
# (default build/bench, the "bench" preset's).
set -euo pipefail
cd "$(dirname "$0")/../.."

build_dir="${BUILD_DIR:-build/bench}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVEX_BENCH=ON >/dev/null
cmake --build "$build_dir" --target tolvex-bench-startup

exec dbus-run-session -- /usr/bin/python3 bench/startup/startup_bench.py \
  "$build_dir/bench/startup/tolvex-bench-startup" "$@"
