#!/bin/bash
# Benchmark of get_objects against ldapsearch with simple paged results
# (pages of 100, one connection), over one OU of seeded contacts (10,000 by
# default; seeded once, kept between runs). Run after a build and with the DC
# up:
#   tests/dc/dc.sh start; bench/get_objects.sh [build-dir] [count] [rounds]
set -euo pipefail
. "$(dirname "$0")/bench_env.sh" "$@"
run_tcl get_objects.tcl "${2:-10000}" "${3:-3}"
