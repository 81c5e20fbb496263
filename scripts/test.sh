#!/bin/bash
# Every test: installs what is missing, builds the normal and the sanitizer
# build, starts a throwaway pair of domain controllers (a writable and a
# read-only one) and runs
#   build/       all tests (unit, tcl, dc) inside the DCs' network namespace
#   build-asan/  the same again, with the sanitizers
# and then the fuzz targets. Exits non-zero when anything fails. Needs root
# (packages, network namespaces).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
jobs=$(nproc 2>/dev/null || echo 4)
t_start=$SECONDS

phase() { echo "== $* ($((SECONDS - t_start))s)"; }

phase "dependencies"
bash scripts/install-deps.sh

# Configures quietly (the log is shown when it fails), then builds.
build() {
    local dir=$1
    shift
    mkdir -p "$dir"
    cmake -S . -B "$dir" "$@" >"$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; return 1; }
    cmake --build "$dir" -j"$jobs"
}

phase "build/"
build build -DCMAKE_BUILD_TYPE=RelWithDebInfo

phase "build-asan/"
build build-asan -DMARLOK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug

# A run directory of its own, so that a developer's DC in .run/dc and other
# runs of this script go on undisturbed.
export MARLOK_DC_DIR=$repo/.run/test-dc-$$
stop_dc() { bash "$repo/tests/dc/dc.sh" stop || true; }
trap stop_dc EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

phase "test DCs"
bash tests/dc/dc.sh start-pair

# Runs ctest in a build directory; prints the summary, or everything on failure.
run_ctest() {
    local dir=$1 log=$1/ctest-run.log rc=0
    shift
    (cd "$dir" && "$@" --output-on-failure --no-tests=error --timeout 900 -j"$jobs") >"$log" 2>&1 || rc=$?
    if [ $rc -ne 0 ]; then
        cat "$log"
    else
        sed -n '/tests passed/,$p' "$log"
    fi
    return $rc
}

failed=0
phase "ctest build/ (unit, tcl, dc) in the DCs' namespace"
(
    . "$MARLOK_DC_DIR/env.sh"
    run_ctest build ip netns exec "$MARLOK_DC_NETNS" ctest
) || failed=1

# Both runs use the same DCs, one after the other: the tests of one run
# take turns where they share objects, and each leaves the DCs as it found
# them.
phase "ctest build-asan/ (unit, tcl, dc) in the DCs' namespace"
(
    . "$MARLOK_DC_DIR/env.sh"
    run_ctest build-asan ip netns exec "$MARLOK_DC_NETNS" ctest
) || failed=1

phase "fuzz (${MARLOK_FUZZ_SECONDS:-45}s a target)"
fuzz_failed=0
bash scripts/fuzz.sh "${MARLOK_FUZZ_SECONDS:-45}" || { fuzz_failed=1; failed=1; }

phase "done"
# One closing line over both ctest runs and the fuzz run.
passed=0 nfailed=0
for log in build/ctest-run.log build-asan/ctest-run.log; do
    line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
    if [ -z "$line" ]; then
        nfailed=$((nfailed + 1))
        continue
    fi
    f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    t=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
    passed=$((passed + t - f))
    nfailed=$((nfailed + f))
done
if [ $fuzz_failed -ne 0 ]; then nfailed=$((nfailed + 1)); else passed=$((passed + 1)); fi
echo "finished in $((SECONDS - t_start))s"
if [ $failed -ne 0 ]; then
    echo "FAILED (see the output above)" >&2
    echo "marlok: $passed passed, $nfailed failed"
    exit 1
fi
echo "marlok: $passed passed, $nfailed failed"
