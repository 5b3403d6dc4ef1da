#!/usr/bin/env bash
# Downloads a 1 GiB file over loopback with the real download_file body and with curl -o from the
# same server, three runs each, and prints the medians: wall-time ratio, peak RSS above idle and
# the main loop's worst stall.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build/bench-download}
runs=${RUNS:-3}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVEX_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target tolvex_bench_download >/dev/null
driver=$(find "$build" -name tolvex_bench_download -type f -perm -u+x | head -n 1)

work=$(mktemp -d)
server_pid=
trap '[ -n "$server_pid" ] && kill "$server_pid"; rm -rf "$work"' EXIT
truncate -s 1G "$work/file.bin"
mkdir -p "$work/home/Downloads"

coproc SERVER { exec "$driver" serve "$work/file.bin"; }
server_pid=$SERVER_PID
read -r url <&"${SERVER[0]}"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

curl_times=() ours_times=() ours_rss=() ours_stall=()
for _ in $(seq "$runs"); do
    start=$(date +%s.%N)
    curl -s -o "$work/curl.out" "$url"
    curl_times+=("$(echo "$(date +%s.%N) - $start" | bc)")
    rm -f "$work/curl.out"

    out=$(HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" "$driver" download "$url" file.bin 2>/dev/null)
    grep -q '^result ok$' <<<"$out" || { echo "download failed: $out" >&2; exit 1; }
    ours_times+=("$(awk '/^seconds/ { print $2 }' <<<"$out")")
    ours_rss+=("$(awk '/^idle_rss_kib/ { i = $2 } /^peak_rss_kib/ { p = $2 } END { print (p - i) / 1024 }' <<<"$out")")
    ours_stall+=("$(awk '/^worst_stall_ms/ { print $2 }' <<<"$out")")
    cmp -s "$work/file.bin" "$work/home/Downloads/file.bin" || { echo "downloaded bytes differ" >&2; exit 1; }
    rm -f "$work/home/Downloads/file.bin"
done

curl_median=$(printf '%s\n' "${curl_times[@]}" | median)
ours_median=$(printf '%s\n' "${ours_times[@]}" | median)
echo "curl -o median:            ${curl_median} s"
echo "download_file median:      ${ours_median} s"
echo "wall-time ratio:           $(echo "scale=3; $ours_median / $curl_median" | bc) (target <= 1.15)"
echo "peak RSS above idle:       $(printf '%s\n' "${ours_rss[@]}" | median) MiB (target <= 64)"
echo "main loop's worst stall:   $(printf '%s\n' "${ours_stall[@]}" | median) ms (target <= 16)"
