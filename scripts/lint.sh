#!/usr/bin/env bash
# Checks the C++ sources against .clang-format and, unless --format-only, against .clang-tidy.
# clang-tidy 16 is used because clang 14 cannot parse std::source_location of GCC 12's library.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(git ls-files '*.cpp' '*.hpp')
clang-format --dry-run --Werror "${sources[@]}"
[ "${1:-}" = "--format-only" ] && exit 0

if ! command -v clang-tidy-16 >/dev/null; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq && $sudo apt-get install -y -qq --no-install-recommends clang-tidy-16
fi
build=build/lint
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" --target tolvex_page_scripts tolvex_assets >/dev/null # generated sources
report=$(run-clang-tidy-16 -clang-tidy-binary clang-tidy-16 -p "$build" -j "$(nproc)" -quiet \
  "$(pwd)/src/.*\.cpp" 2>&1)
if grep -E "(warning|error):" <<<"$report"; then
  exit 1
fi
echo "clang-tidy: no findings"
