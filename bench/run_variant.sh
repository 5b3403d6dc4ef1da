#!/usr/bin/env bash
# Builds the program variant of the benchmark named by the first argument (target
# tolvex-bench-<name>) and runs its driver, bench/<name>/<name>_bench.py, on it with the other
# arguments, under a session bus of its own. BUILD_DIR picks the build folder (default build/bench,
# the "bench" preset's), BUILD_TYPE its build type (default Release).
set -euo pipefail
cd "$(dirname "$0")/.."
name=$1
shift

build_dir="${BUILD_DIR:-build/bench}"
build_type="${BUILD_TYPE:-Release}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DTOLVEX_BENCH=ON >/dev/null
cmake --build "$build_dir" --target "tolvex-bench-$name" >/dev/null

exec dbus-run-session -- /usr/bin/python3 "bench/$name/${name}_bench.py" \
  "$build_dir/bench/$name/tolvex-bench-$name" "$@"
