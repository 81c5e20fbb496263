#!/bin/bash
# Installs the Debian packages that building and testing marlok need.
# Checks each one first, so on a prepared machine it does nothing.
set -euo pipefail

packages=(
    # build
    cmake g++ make pkg-config
    tcl8.6 tcl8.6-dev tcllib
    libldap-dev libsasl2-dev libsasl2-modules-gssapi-mit libkrb5-dev comerr-dev
    libsqlite3-dev sqlite3 uuid-dev libboost-dev
    libgtest-dev googletest
    # fuzzing
    clang libclang-rt-14-dev
    # the test domain controller and its clients
    samba-ad-dc samba samba-ad-provision samba-dsdb-modules
    krb5-user ldap-utils iproute2 procps
    # the look-up tests seed the DC's database with Samba's own Python
    python3 python3-samba
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps.sh: missing packages, run as root: ${missing[*]}" >&2
    exit 1
fi
echo "install-deps.sh: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q "${missing[@]}" </dev/null
