#!/usr/bin/env bash
# Times text recognition of one screenshot-sized picture (1400x500) through
# the scanner, on an idle machine and with twice as many busy processes as
# cores, and says whether the planted password was found each time.
#   bench/ocr-load-bench.sh [build folder]      (RUNS=n: runs per state, best and worst shown)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-3}
work=$(mktemp -d)
busy=()
cleanup() {
    for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
export LANG=C.UTF-8 LC_ALL=C.UTF-8

"$build/bin/vemra-bench-images" "$work/images" 1

measure() {
    local label=$1 times=() found=0 s e out
    for ((r = 0; r < runs; r++)); do
        s=$(date +%s.%N)
        out=$("$build/bin/vemra-scan-folder" --images "$work/images" 2>/dev/null)
        e=$(date +%s.%N)
        times+=("$(echo "$e - $s" | bc -l)")
        grep -q '"kind":"password"' <<<"$out" && found=$((found + 1))
    done
    printf '%-28s best %6.2f s  worst %6.2f s  password found %d of %d  (load %s)\n' "$label" \
        "$(printf '%s\n' "${times[@]}" | sort -g | head -1)" "$(printf '%s\n' "${times[@]}" | sort -g | tail -1)" \
        "$found" "$runs" "$(cut -d' ' -f1 /proc/loadavg)"
}

measure "idle"
cores=$(nproc)
for ((k = 0; k < 2 * cores; k++)); do
    sh -c 'while :; do :; done' &
    busy+=("$!")
done
sleep 2
measure "$((2 * cores)) busy processes"
