#!/bin/bash
# Benchmark of reads by DN: seeds the test DC with 2,000 users (once), then
# runs read_bench (a C++ helper: the system through MyBinding, and raw
# libldap with one base search per DN over one connection, as the fair
# comparison). Run after a build and with the DC up:
#   tests/dc/dc.sh start; bench/read_bench.sh [build-dir]
set -euo pipefail
. "$(dirname "$0")/bench_env.sh" "$@"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ou="OU=mlkbench,$MARLOK_DC_BASE"
count=$(in_ns ldapsearch -Q -LLL -Y GSSAPI -H "ldap://$MARLOK_DC_HOST" -b "$ou" '(objectClass=user)' 1.1 2>/dev/null | grep -c '^dn:' || true)
if [ "$count" != 2000 ]; then
    {
        printf 'dn: %s\nobjectClass: organizationalUnit\n\n' "$ou"
        for i in $(seq 1 2000); do
            printf 'dn: CN=bench%d,%s\nobjectClass: user\nsAMAccountName: bench%d\ndescription: user %d\n\n' "$i" "$ou" "$i" "$i"
        done
    } >"$work/seed.ldif"
    in_ns ldapadd -c -Q -Y GSSAPI -H "ldap://$MARLOK_DC_HOST" -f "$work/seed.ldif" >/dev/null 2>&1 || true
fi
for i in $(seq 1 2000); do echo "CN=bench$i,$ou"; done >"$work/dns"

g++ -O2 -std=c++20 -I"$repo/src" -I"$repo/src/include" -I"$repo/src/platform" -I/usr/include/tcl8.6 \
    "$here/read_bench.cpp" -o "$work/read_bench" "$build/src/libmarlok_core.a" \
    -ltcl8.6 -ltclstub8.6 -lldap -llber -lsasl2 $(pkg-config --libs krb5 krb5-gssapi sqlite3 uuid) -lresolv -lpthread
in_ns "$work/read_bench" "$MARLOK_DC_DOMAIN" "$MARLOK_DC_HOST" "$work/cache.db" <"$work/dns"
