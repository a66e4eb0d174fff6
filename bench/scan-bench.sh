#!/usr/bin/env bash
# Times the scanner on a generated tree of about 500 MB of text against
# `grep -rE` with a comparable pattern set, in one run, both with a warm page
# cache; then times text recognition on generated screenshots.
#   bench/scan-bench.sh [build folder] [megabytes]     (RUNS=n, OCR_IMAGES=n)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
megabytes=${2:-500}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LANG=C.UTF-8 LC_ALL=C.UTF-8

python3 bench/make-text-tree.py "$work/tree" "$megabytes"
bytes=$(du -sb "$work/tree" | cut -f1)
files=$(find "$work/tree" -type f | wc -l)

# Access keys, known token prefixes, URL passwords, labelled secrets, env secrets.
pattern='\b(AKIA|ASIA)[0-9A-Z]{16}\b|(gh[pousr]_[A-Za-z0-9]{30,}|github_pat_[A-Za-z0-9_]{40,}|xox[baprs]-[A-Za-z0-9-]{20,}|sk_live_[A-Za-z0-9]{16,}|sk-[A-Za-z0-9]{32,}|glpat-[A-Za-z0-9_-]{20,}|AIza[0-9A-Za-z_-]{35})|[a-z][a-z0-9+.-]*://[^[:space:]:/@]+:[^[:space:]/@]+@|\b([A-Za-z]+[ -]){0,3}([Pp]ass(word|wd|phrase)?|PASS(WORD)?|pwd|[Ss]ecret|SECRET|[Tt]oken|TOKEN|api[_ -]?key|API[_ -]?KEY)\b[[:space:]]*[:=][[:space:]]*["'"'"']?[^[:space:]"'"'"']{4,}|^[[:space:]]*(export[[:space:]]+)?[A-Z][A-Z0-9_]*(KEY|SECRET|TOKEN|PASSWORD|PASSWD|PASS|PWD|DSN|CREDENTIALS)[A-Z0-9_]*[[:space:]]*='

time_of() { local s e; s=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; e=$(date +%s.%N); echo "$e - $s" | bc -l; }
min() { printf '%s\n' "$@" | sort -g | head -1; }

# Warm the page cache, then take the best of three interleaved runs of each,
# which keeps other load on the machine from deciding the comparison.
cat "$work"/tree/*/*/* >/dev/null
runs=${RUNS:-3}
s=(); u=(); c=()
for _ in $(seq "$runs"); do
  s+=("$(time_of "$build/bin/vemra-scan-folder" --quiet "$work/tree")")
  u+=("$(time_of grep -rEc "$pattern" "$work/tree")")
  c+=("$(LC_ALL=C time_of grep -rEc "$pattern" "$work/tree")")
done
scan=$(min "${s[@]}"); grep_utf8=$(min "${u[@]}"); grep_c=$(min "${c[@]}")
found=$("$build/bin/vemra-scan-folder" "$work/tree" 2>/dev/null | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["candidates"]))')

mbs() { echo "scale=1; $bytes / 1000000 / $1" | bc -l; }
fps() { echo "scale=0; $files / $1" | bc -l; }
echo "tree: $files files, $((bytes / 1000000)) MB; scanner found $found candidates"
printf '%-28s %8.2f s %8s MB/s %8s files/s\n' "vemra-scan-folder" "$scan" "$(mbs "$scan")" "$(fps "$scan")"
printf '%-28s %8.2f s %8s MB/s %8s files/s\n' "grep -rE (C.UTF-8)" "$grep_utf8" "$(mbs "$grep_utf8")" "$(fps "$grep_utf8")"
printf '%-28s %8.2f s %8s MB/s %8s files/s\n' "grep -rE (LC_ALL=C)" "$grep_c" "$(mbs "$grep_c")" "$(fps "$grep_c")"
echo "ratio scanner/grep (C.UTF-8): $(echo "scale=2; $grep_utf8 / $scan" | bc -l)x; (C): $(echo "scale=2; $grep_c / $scan" | bc -l)x"

images=${OCR_IMAGES:-20}
"$build/bin/vemra-bench-images" "$work/images" "$images"
ocr=$(min "$(time_of "$build/bin/vemra-scan-folder" --images --quiet "$work/images")" \
          "$(time_of "$build/bin/vemra-scan-folder" --images --quiet "$work/images")")
ocr_found=$("$build/bin/vemra-scan-folder" --images "$work/images" 2>/dev/null | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["candidates"]))')
echo "OCR: $images images (1400x500) in $(printf '%.2f' "$ocr") s: $(echo "scale=2; $images / $ocr" | bc -l) images/s; $ocr_found of $images passwords found"
