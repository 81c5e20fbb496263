#!/bin/bash
# Benchmark of zone user creation and listing: 1,000 zone users (by default)
# created in a fresh tree zone through the commands, beside ldapadd of the
# same profile objects, and get_zone_users beside a paged ldapsearch of
# them; one connection each. Run after a build and with the DC up:
#   tests/dc/dc.sh start; bench/zone_users.sh [build-dir] [count] [rounds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
build=${1:-$repo/build}
. "$("$repo/tests/dc/dc.sh" env)"
exec ip netns exec "$MARLOK_DC_NETNS" env MARLOK_LIB="$build/libmarlok.so" \
    tclsh8.6 "$here/zone_profiles.tcl" users "${2:-1000}" "${3:-3}"
