#!/usr/bin/env bash
# Creates a new vault in $PASSAGE_DIR (else ~/.passage): the confirmed key, the
# metadata key, the store and a passphrase-protected backup key file
# "vemra-backup-key-<date>.age" in a folder you name. Run it from a terminal.
set -euo pipefail
if [ "$#" -ne 0 ]; then
  echo "usage: $0" >&2
  exit 2
fi
if ! { : </dev/tty; } 2>/dev/null; then
  echo "$0: run it from a terminal: it asks for a folder and a passphrase" >&2
  exit 1
fi
if vemra=$(command -v vemra); then
  :
elif [ -x "$(dirname "$0")/../build/bin/vemra" ]; then
  vemra=$(dirname "$0")/../build/bin/vemra
else
  echo "$0: vemra not found: build it with scripts/build or install it" >&2
  exit 1
fi
exec "$vemra" _bootstrap
