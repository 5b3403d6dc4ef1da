#!/usr/bin/env bash
# Builds the program on the bundled demo site (demo/) and runs it. The site is served on
# 127.0.0.1:38080 for as long as the program runs; nothing here needs the internet.
set -euo pipefail
cd "$(dirname "$0")/.."

readonly port=38080
readonly address="http://127.0.0.1:${port}/"

bash scripts/install-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev --target tolvex-demo

python3 -m http.server --bind 127.0.0.1 --directory demo "$port" >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT

for _ in $(seq 100); do
  if curl -fs -o /dev/null "$address"; then
    break
  fi
  if ! kill -0 "$server" 2>/dev/null; then
    echo "run-demo: cannot serve demo/ on ${address} (is the port taken?)" >&2
    exit 1
  fi
  sleep 0.1
done

status=0
build/dev/demo/tolvex-demo || status=$?
exit "$status"
