#!/bin/bash
# Benchmark of the role assignment listings beside a hand-written client
# that reads the assignments and then their principals in batched searches
# (and ldapsearch of the assignments alone), with the LDAP requests of each
# command counted in the process by a preloaded counter of libldap calls;
# then the requests of the write paths. 500 assignments by default. Run
# after a build and with the DC up:
#   tests/dc/dc.sh start; bench/requests.sh [build-dir] [count] [rounds]
set -euo pipefail
. "$(dirname "$0")/bench_env.sh" "$@"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gcc -O2 -shared -fPIC -DUSE_TCL_STUBS -I/usr/include/tcl8.6 "$here/ldap_count.c" -o "$work/ldap_count.so" \
    -ltclstub8.6 -Wl,--no-as-needed -lldap -ldl
gcc -O2 "$here/assignments_peer.c" -o "$work/assignments_peer" -lldap -llber
# list_role_assignments prints to standard output; the figures go to
# standard error.
in_ns env LD_PRELOAD="$work/ldap_count.so" MARLOK_BENCH_TOOLS="$work" MARLOK_LIB="$build/libmarlok.so" \
    tclsh8.6 "$here/requests.tcl" "${2:-500}" "${3:-3}" >/dev/null
