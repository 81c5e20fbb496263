#!/bin/bash
# Benchmark of the judgement of a save_object whose answer comes late: a
# replace of N values answered late but applied, not sent at all (a
# time-out), and answered normally, with the LDAP requests of each, under
# the fault library (tests/faults/ldap_faults.c). The values: url text,
# member DNs spelled in another case than the DC's, and members given as
# <SID=...>. N is 3000 by default; several counts show the growth. Exits non-zero when a save did not end
# as its case requires. Run after a build (with the tests) and with the DC up:
#   tests/dc/dc.sh start; bench/late_verdict.sh [build-dir] ["1000 3000"] [rounds]
set -euo pipefail
. "$(dirname "$0")/bench_env.sh" "$@"
faults=$build/tests/libmarlok_ldap_faults.so
if [ ! -f "$faults" ]; then
    echo "bench: $faults is missing (build the tests)" >&2
    exit 2
fi
in_ns env LD_PRELOAD="$faults" MARLOK_LIB="$build/libmarlok.so" \
    tclsh8.6 "$here/late_verdict.tcl" "${2:-3000}" "${3:-1}"
