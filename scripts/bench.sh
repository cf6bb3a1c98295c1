#!/usr/bin/env bash
# Builds the benchmarks in Release (build/, the demo's build) and runs each
# one briefly. Extra arguments go to every benchmark program, e.g.
#   ./scripts/bench.sh --benchmark_filter=Frame --benchmark_min_time=2
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIK_BUILD_BENCH=ON >/dev/null
cmake --build build -j"$(nproc)" --target all
status=0
for program in build/bench/bench_*; do
  [ -x "$program" ] || continue
  echo "== ${program##*/}"
  "$program" --benchmark_min_time=0.2 "$@" || status=1
done
exit $status
