#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
# Tests that touch the kernel key store run in a private session key ring.
cd build && keyctl session - ctest --output-on-failure -j"$(nproc)" --timeout 300
