#!/bin/bash
# Benchmark of get_zone_users, get_zone_groups and get_zone_computers over
# 1,000 profiles each (by default) in one tree zone, beside paged ldapsearch
# of the same profile objects and of their accounts; one connection each.
# The zone and the accounts are made once and kept between runs. Run after
# a build and with the DC up:
#   tests/dc/dc.sh start; bench/zone_commands.sh [build-dir] [count] [rounds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
build=${1:-$repo/build}
. "$("$repo/tests/dc/dc.sh" env)"
exec ip netns exec "$MARLOK_DC_NETNS" env MARLOK_LIB="$build/libmarlok.so" \
    tclsh8.6 "$here/zone_profiles.tcl" commands "${2:-1000}" "${3:-3}"
