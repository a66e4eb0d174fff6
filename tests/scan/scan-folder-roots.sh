#!/bin/sh
# vemra-scan-folder and the roots it cannot scan: each folder or file given
# that does not exist or cannot be read is named on stderr with its cause, no
# result is printed and the exit status is 1, also beside a readable root.
# Run as root (as CI does), the scans run as nobody, so permissions count.
#   scan-folder-roots.sh <vemra-scan-folder>
set -u
tool=$1
# As root, in /tmp, which nobody can reach whatever TMPDIR says.
if [ "$(id -u)" -eq 0 ]; then work=$(mktemp -d /tmp/scan-roots.XXXXXX); else work=$(mktemp -d "${TMPDIR:-/tmp}/scan-roots.XXXXXX"); fi
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
chmod 755 "$work"
if [ "$(id -u)" -eq 0 ]; then
    # The build folder may be out of nobody's reach (a clone in a private
    # folder): a copy of the program beside the roots is not.
    mkdir -m 755 "$work/bin"
    cp "$tool" "$work/bin/vemra-scan-folder"
    chmod 755 "$work/bin/vemra-scan-folder"
    tool=$work/bin/vemra-scan-folder
fi
run() {
    if [ "$(id -u)" -eq 0 ]; then
        setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/nonexistent "$tool" "$@"
    else
        "$tool" "$@"
    fi
}

# A readable folder with a finding: the clean case every other is held against.
mkdir "$work/readable"
printf 'password: Tr0ub4dor&3x\n' >"$work/readable/notes.txt"
chmod 755 "$work/readable"
chmod 644 "$work/readable/notes.txt"
run "$work/readable" >"$work/out" 2>"$work/err" || fail "a readable folder exited $?: $(cat "$work/err")"
grep -q '"candidates":\[{' "$work/out" || fail "a readable folder gave: $(cat "$work/out")"

# name, how it is made, what stderr says of it. The modes deny the owner and
# everyone else alike, so the cases hold whoever runs the scan.
while IFS='|' read -r name make says; do
    [ -n "$name" ] || continue
    eval "$make"
    for roots in "$work/$name" "$work/readable $work/$name"; do
        # shellcheck disable=SC2086 # the words are the roots
        run $roots >"$work/out" 2>"$work/err"
        rc=$?
        [ "$rc" -eq 1 ] || fail "$name ($roots) exited $rc: $(cat "$work/err")"
        [ -s "$work/out" ] && fail "$name printed a result: $(cat "$work/out")"
        grep -qxF "vemra-scan-folder: $work/$name $says" "$work/err" || fail "$name said: $(cat "$work/err")"
    done
done <<CASES
missing||does not exist
gone/below||does not exist
unlistable|mkdir "\$work/unlistable" && touch "\$work/unlistable/a.txt" && chmod 111 "\$work/unlistable"|cannot be read: Permission denied
unenterable|mkdir "\$work/unenterable" && touch "\$work/unenterable/a.txt" && chmod 444 "\$work/unenterable"|cannot be read: Permission denied
locked/inside|mkdir -p "\$work/locked/inside" && chmod 000 "\$work/locked"|cannot be read: Permission denied
secret.txt|printf 'password: Tr0ub4dor&3x\n' >"\$work/secret.txt" && chmod 000 "\$work/secret.txt"|cannot be read: Permission denied
CASES
echo ok
