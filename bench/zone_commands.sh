#!/bin/bash
# Benchmark of get_zone_users, get_zone_groups and get_zone_computers over
# 1,000 profiles each (by default) in one tree zone, beside paged ldapsearch
# of the same profile objects and of their accounts; one connection each.
# The zone and the accounts are made once and kept between runs. Run after
# a build and with the DC up:
#   tests/dc/dc.sh start; bench/zone_commands.sh [build-dir] [count] [rounds]
set -euo pipefail
. "$(dirname "$0")/bench_env.sh" "$@"
run_tcl zone_profiles.tcl commands "${2:-1000}" "${3:-3}"
