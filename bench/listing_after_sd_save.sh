#!/bin/bash
# Benchmark of get_zone_users over 3,000 profiles (by default) in one tree
# zone on a fresh binding and right after a save_object, whose descriptor
# flags stay on the binding; the rounds alternate, each on a new bind. The
# accounts and the zone are made once and kept between runs. Run after a
# build and with the DC up:
#   tests/dc/dc.sh start; bench/listing_after_sd_save.sh [build-dir] [count] [rounds]
set -euo pipefail
. "$(dirname "$0")/bench_env.sh" "$@"
run_tcl listing_after_sd_save.tcl "${2:-3000}" "${3:-5}"
