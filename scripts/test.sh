#!/usr/bin/env bash
# Installs every dependency, builds with warnings as errors and runs every test (unit, page scripts, end to end).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
if [ -f tests/page-scripts/package-lock.json ]; then
  (cd tests/page-scripts && npm ci --no-audit --no-fund --loglevel=error)
fi

cmake --preset ci
cmake --build --preset ci -j"$(nproc)"
ctest --preset ci -j"$(nproc)"
