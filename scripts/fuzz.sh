#!/bin/bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/, and runs each for a bounded time
# (seconds, default 60) from the seed corpus in tests/fuzz/corpus. A crash,
# leak, sanitizer report or time-out fails the run; the input that caused it
# is left in build-fuzz/findings/.
#   scripts/fuzz.sh [seconds] [target...]
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
secs=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_sddl fuzz_secdesc)
jobs=$(nproc 2>/dev/null || echo 4)

dir=build-fuzz
mkdir -p "$dir"
CC=clang CXX=clang++ cmake -S . -B "$dir" -DMARLOK_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug >"$dir/configure.log" 2>&1 ||
    { cat "$dir/configure.log"; exit 1; }
cmake --build "$dir" -j"$jobs" --target "${targets[@]}"

failed=0
for t in "${targets[@]}"; do
    # New inputs go to a scratch corpus, never into the seeds of the repository.
    work=$dir/corpus/$t
    findings=$dir/findings/$t
    mkdir -p "$work" "$findings"
    echo "== $t for ${secs}s"
    if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$dir/tests/fuzz/$t" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
        -artifact_prefix="$findings/" -print_final_stats=1 "$work" "tests/fuzz/corpus/$t" \
        >"$dir/$t.log" 2>&1; then
        tail -n 60 "$dir/$t.log"
        echo "FAILED: $t (log $dir/$t.log, input in $findings/)" >&2
        failed=1
    else
        grep -E '^stat::number_of_executed_units|^Done' "$dir/$t.log" || true
    fi
done
exit $failed
