#!/usr/bin/env bash
# Counts the scanner's candidates per megabyte over text that holds no
# credentials: files that come with the operating system. Every candidate there
# is noise a user would have to skip. Sets that are missing are left out, with
# the Debian package that brings them (install it for the benchmark only).
# The rules were tuned on the first fifteen sets (documentation, headers,
# Python's standard library, JavaScript, CMake's modules and help, Perl's
# library, Python packages, Vim's runtime, zsh's functions, manual pages, the
# Free Pascal sources of Debian's fpc-source, Emacs's Lisp sources of
# emacs-el, the PHP of php-symfony and what it brings under /usr/share/php,
# LaTeX's packages of texlive-latex-base and the OCaml library sources of
# ocaml). The others were not, and show how the rules do on text nobody looked
# at: the Google Cloud SDK (a large Python program with its YAML and JSON
# data), npm's package folder (its documentation in Markdown, HTML and roff;
# its scripts are in the JavaScript set too), the Tcl/Tk library, Ruby's
# standard library (Debian's libruby3.1), Go's sources with their test data
# (golang-1.19-src), Erlang/OTP's sources (erlang-src), the Rust crates
# that librust-tokio-dev brings under /usr/share/cargo/registry and the
# Ansible collections (YAML playbooks and roles, Python modules with YAML
# examples in their documentation), which this script installs itself: Debian's
# ansible. Python packages are counted without Ansible's. Two configuration-heavy
# sets come from packages that are unpacked here, never installed: the
# configuration and examples that Debian's server packages ship (web, mail,
# database, directory, proxy and VPN servers: /etc and /usr/share of each), and
# the Puppet modules of Debian's openstack-puppet-modules (manifests, ERB
# templates, Ruby providers and specs); the rules were tuned on these two when
# they were added. Four more are unpacked the same way. The rules were tuned on
# two of them: the OpenStack services' packages (nova, keystone, glance,
# neutron, cinder and the others of Debian 12) and the monitoring, DNS, proxy,
# VPN and mail servers' that server-configs lacks. The other two were chosen
# before that tuning and measured after it: the messaging servers' (SIP, XMPP,
# MQTT, AMQP, TURN and IRC) and those of backup, authentication and logging.
# They gave 29.6 and 22.7 per MB then, and the rules were tuned on them too
# (a template's upper-case name for a password, a file of password hashes);
# what is left there is mostly the literal example passwords of shipped
# sample configurations. Two more were chosen before any tuning and measured
# as they came: the cluster and storage servers' (Ceph, GlusterFS, NFS, DRBD,
# Pacemaker, keepalived, iSCSI) and the web applications' (Roundcube,
# phpMyAdmin, DokuWiki, Icecast, Postfix Admin, SOGo, Redmine, gitolite,
# cgit, Mailman, Trac).
#   bench/scan-noise.sh [build folder]        (SHOW=n: print n sample contexts per set;
#                                              KEEP=folder: keep each set's result there as <set>.json)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
export LANG=C.UTF-8 LC_ALL=C.UTF-8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Scripts under /usr spread over many folders: copied into one tree, since
# the scanner does not follow links. Minified files are skipped by the scanner.
mkdir -p "$work/js"
find /usr/share /usr/lib -name '*.js' -type f -print0 2>/dev/null |
    while IFS= read -r -d '' f; do
        dest="$work/js/$(echo "$f" | tr / _)"
        cp -- "$f" "$dest" 2>/dev/null || true
    done

# Manual pages are compressed, which the scanner skips: unpacked here.
python3 - "$work/man" <<'EOF'
import glob, gzip, os, sys
for f in glob.glob('/usr/share/man/man[1-8]/*.gz'):
    dest = os.path.join(sys.argv[1], os.path.basename(os.path.dirname(f)))
    os.makedirs(dest, exist_ok=True)
    try:
        with gzip.open(f) as src, open(os.path.join(dest, os.path.basename(f)[:-3]), 'wb') as out:
            out.write(src.read())
    except OSError:
        pass
EOF

# Emacs's Lisp sources come compressed: unpacked here.
python3 - "$work/elisp" <<'EOF'
import glob, gzip, os, sys
for f in glob.glob('/usr/share/emacs/*/lisp/**/*.el.gz', recursive=True):
    dest = os.path.join(sys.argv[1], os.path.relpath(f, '/usr/share/emacs')[:-3])
    os.makedirs(os.path.dirname(dest), exist_ok=True)
    try:
        with gzip.open(f) as src, open(dest, 'wb') as out:
            out.write(src.read())
    except OSError:
        pass
EOF

# Sources that lie among compiled files: only the sources, so that the
# megabytes counted are text.
copy_sources() {
    local dest=$1 root=$2
    shift 2
    [ -d "$root" ] || return 0
    mkdir -p "$dest"
    find "$root" -type f \( "$@" \) -print0 2>/dev/null |
        while IFS= read -r -d '' f; do cp -- "$f" "$dest/$(echo "${f#"$root"/}" | tr / _)" 2>/dev/null || true; done
}
copy_sources "$work/ocaml" /usr/lib/ocaml -name '*.ml' -o -name '*.mli'
copy_sources "$work/erlang" /usr/lib/erlang/lib -name '*.erl' -o -name '*.hrl'

# The Ansible collections are the benchmark's own: installed here when missing.
if [ ! -d /usr/lib/python3/dist-packages/ansible_collections ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends ansible >/dev/null 2>&1 || true
fi

# Packages unpacked for a set of their own (kept in a cache between runs):
# only their text under etc/ and usr/share/, manual pages left out.
unpack_text() {
    local dest=$1
    shift
    local cache=${XDG_CACHE_HOME:-$HOME/.cache}/vemra-bench/debs
    mkdir -p "$cache" "$dest"
    (cd "$cache" && for p in "$@"; do ls "${p}"_*.deb >/dev/null 2>&1 || apt-get download -qq "$p" >/dev/null 2>&1 || true; done)
    for p in "$@"; do
        for deb in "$cache/${p}"_*.deb; do
            [ -f "$deb" ] || continue
            mkdir -p "$work/unpacked/$p"
            dpkg-deb -x "$deb" "$work/unpacked/$p" 2>/dev/null || true
        done
    done
    python3 - "$work/unpacked" "$dest" <<'PY'
import os, shutil, sys
src, dest = sys.argv[1], sys.argv[2]
for package in os.listdir(src) if os.path.isdir(src) else []:
    for top in ("etc", "usr/share"):
        root = os.path.join(src, package, top)
        for folder, dirs, files in os.walk(root):
            dirs[:] = [d for d in dirs if d not in ("man", "locale")]
            for name in files:
                path = os.path.join(folder, name)
                if os.path.islink(path):
                    continue
                with open(path, "rb") as f:
                    if b"\0" in f.read(8192):
                        continue
                out = os.path.join(dest, package, os.path.relpath(path, os.path.join(src, package)))
                os.makedirs(os.path.dirname(out), exist_ok=True)
                shutil.copyfile(path, out)
PY
    rm -rf "$work/unpacked"
}
unpack_text "$work/server-configs" nginx-common apache2 postfix dovecot-core samba-common php8.2-fpm postgresql-common mariadb-common \
    redis-server freeradius-config openvpn haproxy squid-common bind9 proftpd-core exim4-config slapd vsftpd strongswan-starter lighttpd
# shellcheck disable=SC2046
unpack_text "$work/puppet" $(apt-cache depends openstack-puppet-modules 2>/dev/null | awk '/Depends:/ {print $2}')
unpack_text "$work/openstack" nova-common keystone glance-common neutron-common cinder-common heat-common placement-common \
    octavia-common barbican-common designate-common manila-common ironic-common aodh-common swift swift-proxy ceilometer-common \
    magnum-common trove-common watcher-common zaqar-common masakari-common cloudkitty-common mistral-common senlin-common
unpack_text "$work/net-services" nagios4-common nagios4-cgi icinga2-common munin munin-node munin-plugins-core zabbix-server-pgsql \
    prometheus prometheus-alertmanager unbound nsd knot pdns-server dnsmasq-base privoxy tinyproxy ocserv openconnect \
    wireguard-tools opendkim spamassassin rspamd amavisd-new cyrus-common postgrey monit
unpack_text "$work/messaging" kamailio prosody ejabberd mosquitto rabbitmq-server coturn inspircd ngircd znc
unpack_text "$work/auth-logging" bacula-common bacula-director sssd-common krb5-kdc krb5-config heimdal-kdc shibboleth-sp-common \
    collectd-core rsyslog syslog-ng-core nut-server fail2ban
unpack_text "$work/cluster-storage" ceph-common ceph-base glusterfs-server nfs-kernel-server drbd-utils corosync pacemaker keepalived \
    ctdb open-iscsi tgt multipath-tools mdadm lvm2 targetcli-fb
unpack_text "$work/web-apps" roundcube-core phpmyadmin dokuwiki icecast2 postfixadmin sogo redmine gitolite3 cgit mailman3 trac

python=$(ls -d /usr/lib/python3.[0-9]* 2>/dev/null | sort -V | tail -1 || true)
cmake=$(ls -d /usr/share/cmake-* 2>/dev/null | sort -V | tail -1 || true)
ruby=$(ls -d /usr/lib/ruby/[0-9]* 2>/dev/null | sort -V | tail -1 || true)
gosrc=$(ls -d /usr/share/go-1.*/src 2>/dev/null | sort -V | tail -1 || true)
# Python packages without Ansible's, which are a set of their own: one root each.
packages_roots=$(find /usr/lib/python3/dist-packages -mindepth 1 -maxdepth 1 ! -name 'ansible*' -print | sort | tr '\n' ':')
sets=("/usr/share/doc" "/usr/include" "$python" "$work/js" "$cmake" "/usr/share/perl" "$packages_roots"
      "/usr/share/vim" "/usr/share/zsh" "$work/man" "/usr/share/fpcsrc" "$work/elisp" "/usr/share/php"
      "/usr/share/texlive/texmf-dist/tex" "$work/ocaml"
      "/usr/lib/google-cloud-sdk" "/usr/lib/node_modules" "/usr/share/tcltk" "$ruby" "$gosrc" "$work/erlang"
      "/usr/share/cargo/registry" "/usr/lib/python3/dist-packages/ansible_collections" "$work/server-configs" "$work/puppet"
      "$work/openstack" "$work/net-services" "$work/messaging" "$work/auth-logging"
      "$work/cluster-storage" "$work/web-apps")
names=("docs" "headers" "python-stdlib" "javascript" "cmake" "perl" "python-packages" "vim" "zsh" "man-pages" "pascal"
       "emacs-lisp" "php" "tex" "ocaml"
       "cloud-sdk" "node-modules" "tcltk" "ruby" "go-src" "erlang" "rust-crates" "ansible" "server-configs" "puppet"
       "openstack" "net-services" "messaging" "auth-logging" "cluster-storage" "web-apps")
# The Debian package that brings a set, for those a desktop may lack.
packages=("" "" "" "" "cmake-data" "" "" "vim-runtime" "zsh-common" "" "fpc-source" "emacs-el" "php-symfony" "texlive-latex-base"
          "ocaml" "" "" "tcl" "libruby3.1" "golang-1.19-src" "erlang-src" "librust-tokio-dev" "ansible" "" "" "" "" "" "" "" "")

printf '%-14s %8s %10s %11s\n' set MB candidates "per MB"
for k in "${!sets[@]}"; do
    # A set is one folder, or several roots joined by ":".
    IFS=: read -r -a roots <<<"${sets[$k]}"
    root=${roots[0]:-}
    if [ -z "$root" ] || [ ! -e "$root" ] || { [ -d "$root" ] && [ -z "$(ls -A "$root" 2>/dev/null)" ]; }; then
        [ -n "${packages[$k]}" ] && printf '%-14s missing: apt-get install %s\n' "${names[$k]}" "${packages[$k]}"
        continue
    fi
    "$build/bin/vemra-scan-folder" -- "${roots[@]}" >"$work/out.json" 2>"$work/err.txt" || true
    [ -z "${KEEP:-}" ] || { mkdir -p "$KEEP" && cp "$work/out.json" "$KEEP/${names[$k]}.json"; }
    python3 - "${names[$k]}" "$work/out.json" "$work/err.txt" "${SHOW:-0}" <<'EOF'
import json, re, sys
name, out, err, show = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
candidates = json.load(open(out))["candidates"]
m = re.search(r"([0-9.]+) MB in", open(err).read())
mb = float(m.group(1)) if m else 0.0
kinds = {}
for c in candidates:
    kinds[c["kind"]] = kinds.get(c["kind"], 0) + 1
per = len(candidates) / mb if mb else 0.0
detail = ", ".join(f"{k} {v}" for k, v in sorted(kinds.items()))
print(f"{name:<14} {mb:8.1f} {len(candidates):10d} {per:11.2f}   {detail}")
for c in candidates[:show]:
    print(f"    {c['path']}:{c.get('line')} [{c['kind']}] {c['masked']}")
    for line in c.get("context", "").split("\n"):
        print(f"        | {line[:140]}")
EOF
done
