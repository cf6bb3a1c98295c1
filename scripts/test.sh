#!/usr/bin/env bash
# Installs what is missing, builds the tests (build type Test: light
# optimisation, no benchmarks) in build-test/ and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
# The compiler cache may reuse files compiled with the shared precompiled header.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Test -DTAVRIK_BUILD_BENCH=OFF >/dev/null
cmake --build build-test -j"$(nproc)"
# Tests that touch the kernel key store run in a private session key ring.
cd build-test && keyctl session - ctest --output-on-failure -j"$(nproc)" --timeout 300
