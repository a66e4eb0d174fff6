#!/usr/bin/env bash
# Askpass answer time end to end: vemra-askpass answering an ssh key
# passphrase prompt (resolve, read, audit) against a bare `age -d` of the
# same entry file. Uses the installed programs of a build.
#   bench/askpass.sh [build folder] [runs]
set -euo pipefail
build=$(realpath "${1:-build}")
runs=${2:-100}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
vault=$tmp/vault
mkdir -p "$vault/store/keys/deploy"
chmod 700 "$vault"
plugin=$tmp/prefix/bin/age-plugin-se
if [ -x "$plugin" ]; then
  # The vault's own kind of keys: the plug-in's confirmed key, its prompt a no-op.
  keys="age-plugin-se (confirmed key, prompt /bin/true)"
  "$plugin" keygen --access-control any-biometry --recipient-type tag -o "$vault/identities" 2>/dev/null
  "$plugin" keygen --access-control none --recipient-type tag -o "$vault/identities.meta" 2>/dev/null
  "$plugin" recipients --recipient-type tag -i "$vault/identities" >"$vault/store/.age-recipients"
  "$plugin" recipients --recipient-type tag -i "$vault/identities.meta" >"$vault/store/.age-recipients.meta"
  export PATH="$tmp/prefix/bin:$PATH"
else
  keys="X25519"
  age-keygen -o "$vault/identities" 2>/dev/null
  age-keygen -o "$vault/identities.meta" 2>/dev/null
  age-keygen -y "$vault/identities" >"$vault/store/.age-recipients"
  age-keygen -y "$vault/identities.meta" >"$vault/store/.age-recipients.meta"
fi
entry=$vault/store/keys/deploy/passphrase.age
printf 'deploy key passphrase\n' | age -e -R "$vault/store/.age-recipients" -o "$entry"

export PASSAGE_DIR=$vault AGE_PLUGIN_SE_PROMPT=/bin/true
askpass=$tmp/prefix/bin/vemra-askpass
prompt="Enter passphrase for key '$HOME/.ssh/deploy': "
[ "$("$askpass" "$prompt" </dev/null)" = "deploy key passphrase" ] || { echo "askpass gave no answer" >&2; exit 1; }

time_runs() {
  local start end
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$@" </dev/null >/dev/null; done
  end=$(date +%s%N)
  echo $(((end - start) / runs / 1000))
}

age_us=$(time_runs age -d -i "$vault/identities" "$entry")
askpass_us=$(time_runs "$askpass" "$prompt")
echo "keys: $keys, runs: $runs"
echo "age -d:        ${age_us} µs per run"
echo "vemra-askpass: ${askpass_us} µs per run"
awk -v a="$askpass_us" -v b="$age_us" 'BEGIN { printf "ratio askpass / age -d: %.2f\n", a / b }'
