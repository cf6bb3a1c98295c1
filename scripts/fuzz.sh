#!/usr/bin/env bash
# Fuzzes every parser that reads bytes from outside, one target after the
# other, with AddressSanitizer + UndefinedBehaviorSanitizer (clang, libFuzzer;
# built in build-fuzz/):
#   ./scripts/fuzz.sh [SECONDS [TARGET...]]
# SECONDS per target (default 60; a target also stops after 10 million
# inputs). Targets: the fuzz/*.cpp names, default all. Each starts from its
# committed corpus fuzz/corpus/<target>/; what it finds new is kept in
# build-fuzz/corpus/<target>/, crashing inputs in build-fuzz/artifacts/<target>/
# (add a crash's input to the committed corpus once it is fixed).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
./scripts/install-fuzz-deps.sh

build=build-fuzz
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Test \
  -DTAVRIK_BUILD_TESTS=OFF -DTAVRIK_BUILD_BENCH=OFF -DTAVRIK_FUZZ=ON -DTAVRIK_SANITIZE=address,undefined >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*.cpp; do
    name=${source##*/}
    name=${name%.cpp}
    [ "$name" = replay_main ] || targets+=("$name")
  done
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for name in "${targets[@]}"; do
  work=$build/corpus/$name
  artifacts=$build/artifacts/$name/
  log=$build/logs/$name.log
  mkdir -p "$work" "$artifacts" "${log%/*}"
  echo "== $name: up to ${seconds}s"
  # -entropic=0: libFuzzer 14's entropic scheduler spends most of its time
  # updating feature frequencies on these targets (ten times fewer inputs).
  if "$build/fuzz/fuzz_$name" "$work" "fuzz/corpus/$name" -max_total_time="$seconds" -runs=10000000 \
      -entropic=0 -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
      -artifact_prefix="$artifacts" >"$log" 2>&1; then
    grep -E '^Done [0-9]+ runs' "$log" || tail -n 3 "$log"
  else
    echo "$name: FAILED, see $log and $artifacts" >&2
    tail -n 40 "$log" >&2
    status=1
  fi
done
exit $status
