#!/bin/sh
# vemra-scan-folder's command line: --help prints the usage and scans
# nothing; an unknown option or one without its value is a usage error
# (exit 2); after "--" every argument is a folder or file.
#   scan-folder-options.sh <vemra-scan-folder>
set -u
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$("$tool" --help 2>"$work/err") || fail "--help exited $?"
case $out in "usage: vemra-scan-folder "*) ;; *) fail "--help printed: $out" ;; esac
[ -s "$work/err" ] && fail "--help wrote to stderr: $(cat "$work/err")"

for args in "--frobnicate $work" "--vault" "--workers many $work" "-x $work" ""; do
    # shellcheck disable=SC2086 # the words are the arguments
    "$tool" $args >"$work/out" 2>"$work/err"
    rc=$?
    [ "$rc" -eq 2 ] || fail "'$args' exited $rc"
    [ -s "$work/out" ] && fail "'$args' printed a result: $(cat "$work/out")"
    grep -q "usage: vemra-scan-folder" "$work/err" || fail "'$args' gave no usage: $(cat "$work/err")"
done

mkdir "$work/--odd"
printf 'password: Tr0ub4dor&3x\n' >"$work/--odd/notes.txt"
(cd "$work" && "$tool" -- --odd >"$work/out" 2>/dev/null) || fail "'-- --odd' exited $?"
grep -q '"candidates":\[{' "$work/out" || fail "'-- --odd' found nothing: $(cat "$work/out")"
echo ok
