#!/bin/bash
# Benchmark of the object cache's file form: reads by DN of 2,000 seeded
# users (seeded once, kept between runs) with the cache off, into a missing
# file, into a kept file (misses, then hits), after a fresh start, and the
# same reads again in one process, and the time `cache -file P on` takes
# over the full file. Each phase runs in a process of its own, on a file in
# a 0700 directory. Several builds are timed in alternating rounds and
# compared by their medians, the first build being the reference. Run after
# a build and with the DC up:
#   tests/dc/dc.sh start; bench/cache_file.sh [rounds] [build-dir ...]
set -euo pipefail
rounds=${1:-6}
shift || true
builds=("$@")
if [ ${#builds[@]} -eq 0 ]; then
    builds=("$(cd "$(dirname "$0")/.." && pwd)/build")
fi
. "$(dirname "$0")/bench_env.sh" "${builds[0]}"
for b in "${builds[@]}"; do
    if [ ! -f "$b/libmarlok.so" ]; then
        echo "bench: $b/libmarlok.so is missing" >&2
        exit 2
    fi
done
in_ns env MARLOK_LIB="$build/libmarlok.so" tclsh8.6 "$here/cache_file.tcl" "$rounds" "${builds[@]}"
