#!/bin/bash
# The main job: builds marlok, starts a throwaway domain controller and runs
# demo/demo.tcl against it, then stops the DC. Needs root.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
jobs=$(nproc 2>/dev/null || echo 4)

bash scripts/install-deps.sh
mkdir -p build
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >build/configure.log 2>&1 ||
    { cat build/configure.log; exit 1; }
cmake --build build -j"$jobs" >build/build.log 2>&1 || { cat build/build.log; exit 1; }

export MARLOK_DC_DIR=$repo/.run/demo-dc-$$
trap 'bash "$repo/tests/dc/dc.sh" stop || true' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
bash tests/dc/dc.sh start

. "$MARLOK_DC_DIR/env.sh"
ip netns exec "$MARLOK_DC_NETNS" tclsh8.6 demo/demo.tcl "$repo/build/libmarlok.so"
