#!/usr/bin/env bash
# Times the scanner on a generated tree of about 500 MB of text against `rg`
# with a comparable pattern set, in alternating pairs, both on their default
# threads with a warm page cache; then on one-line texts (a JSON export, one
# whose values are used again and again, a list of settings, a shell's
# assignments) of growing size, whose time, memory and result must grow as
# their size does; then times text recognition
# on generated screenshots.
#   bench/scan-bench.sh [build folder] [megabytes]     (PAIRS=n, ONE_LINE_REPEATS=n, OCR_IMAGES=n)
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

cat "$work"/tree/*/*/* >/dev/null
found=$("$build/bin/vemra-scan-folder" "$work/tree" 2>/dev/null | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["candidates"]))')
echo "tree: $files files, $((bytes / 1000000)) MB; scanner found $found candidates; rg $(rg --version | head -1)"
echo "load: $(uptime)"
"$build/bench/vemra-bench-scan" "$work/tree" "$pattern" "${PAIRS:-15}"
echo "load: $(uptime)"
# A long line costs each finding on it a part of it: the time grows with the records.
"$build/bench/vemra-bench-scan" --one-line "${ONE_LINE_REPEATS:-5}"

images=${OCR_IMAGES:-20}
"$build/bin/vemra-bench-images" "$work/images" "$images"
ocr=$(min "$(time_of "$build/bin/vemra-scan-folder" --images --quiet "$work/images")" \
          "$(time_of "$build/bin/vemra-scan-folder" --images --quiet "$work/images")")
ocr_found=$("$build/bin/vemra-scan-folder" --images "$work/images" 2>/dev/null | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["candidates"]))')
echo "OCR: $images images (1400x500) in $(printf '%.2f' "$ocr") s: $(echo "scale=2; $images / $ocr" | bc -l) images/s; $ocr_found of $images passwords found"
