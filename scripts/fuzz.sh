#!/bin/bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/ (-O1, assertions kept), and runs
# each for a bounded time (seconds, default 45) from its seed corpus in
# tests/fuzz/corpus, several at a time (MARLOK_FUZZ_JOBS, default 5). A
# crash, leak, sanitizer report, failed check or time-out fails the run; the
# input that caused it is left in build-fuzz/findings/.
#   scripts/fuzz.sh [seconds] [target...]     (default: every tests/fuzz/fuzz_*.cpp)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
secs=${1:-45}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for f in tests/fuzz/fuzz_*.cpp; do
        t=${f##*/}
        targets+=("${t%.cpp}")
    done
fi
jobs=$(nproc 2>/dev/null || echo 4)
parallel=${MARLOK_FUZZ_JOBS:-5}

dir=build-fuzz
mkdir -p "$dir"
CC=clang CXX=clang++ cmake -S . -B "$dir" -DMARLOK_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" >"$dir/configure.log" 2>&1 ||
    { cat "$dir/configure.log"; exit 1; }
cmake --build "$dir" -j"$jobs" --target "${targets[@]}"

run_target() {
    local t=$1
    # New inputs go to a scratch corpus, never into the seeds of the repository.
    local work=$dir/corpus/$t findings=$dir/findings/$t
    mkdir -p "$work" "$findings"
    local rc=0
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$dir/tests/fuzz/$t" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
        -artifact_prefix="$findings/" -print_final_stats=1 "$work" "tests/fuzz/corpus/$t" \
        >"$dir/$t.log" 2>&1 || rc=$?
    echo $rc >"$dir/$t.rc"
}

echo "== ${targets[*]}: ${secs}s each, $parallel at a time"
running=0
for t in "${targets[@]}"; do
    rm -f "$dir/$t.rc"
    if [ "$running" -ge "$parallel" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    run_target "$t" &
    running=$((running + 1))
done
wait

failed=0
for t in "${targets[@]}"; do
    if [ "$(cat "$dir/$t.rc" 2>/dev/null)" = 0 ]; then
        echo "$t: $(grep -E '^stat::number_of_executed_units' "$dir/$t.log" | awk '{print $2}') runs, clean"
    else
        tail -n 60 "$dir/$t.log"
        echo "FAILED: $t (log $dir/$t.log, input in $dir/findings/$t/)" >&2
        failed=1
    fi
done
exit $failed
