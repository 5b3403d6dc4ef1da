#!/usr/bin/env bash
# Builds and runs the byte-array decode benchmark: ours beside simdjson on the same 64 MiB argument.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build/bench}"
"$root/scripts/install-deps.sh" --bench
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVEX_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target params_bench
"$build/bench/params/params_bench"
