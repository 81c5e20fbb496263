#!/bin/bash
# Benchmark of zone user creation and listing: 1,000 zone users (by default)
# created in a fresh tree zone through the commands, beside ldapadd of the
# same profile objects, and get_zone_users beside a paged ldapsearch of
# them; one connection each. Run after a build and with the DC up:
#   tests/dc/dc.sh start; bench/zone_users.sh [build-dir] [count] [rounds]
set -euo pipefail
. "$(dirname "$0")/bench_env.sh" "$@"
run_tcl zone_profiles.tcl users "${2:-1000}" "${3:-3}"
