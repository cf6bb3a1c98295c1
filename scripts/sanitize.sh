#!/usr/bin/env bash
# Builds every test and program with sanitizers and runs the whole test suite:
#   ./scripts/sanitize.sh asan   AddressSanitizer + UndefinedBehaviorSanitizer
#                                (+ leak checks), in build-asan/
#   ./scripts/sanitize.sh tsan   ThreadSanitizer, in build-tsan/
# Extra arguments go to ctest, e.g. -R Channel.
# Any report fails: the test that caused it aborts, and reports written by the
# programs the end-to-end tests start (tavrik-tui, tavrik-sim) are collected in
# build-*/sanitizer-reports/ and fail the run.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-}
shift || true
case "$kind" in
  asan) sanitizers=address,undefined ;;
  tsan) sanitizers=thread ;;
  *) echo "usage: $0 asan|tsan [ctest arguments]" >&2; exit 2 ;;
esac
build=build-$kind
here=$(pwd)

./scripts/install-deps.sh
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Test -DTAVRIK_BUILD_BENCH=OFF \
  -DTAVRIK_SANITIZE="$sanitizers" >/dev/null
cmake --build "$build" -j"$(nproc)"

reports=$here/$build/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
common=halt_on_error=1:abort_on_error=1:log_path=$reports/report
export ASAN_OPTIONS=$common:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=$common:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$here/scripts/sanitizer/lsan.supp
export TSAN_OPTIONS=$common:second_deadlock_stack=1:suppressions=$here/scripts/sanitizer/tsan.supp

status=0
(cd "$build" && keyctl session - ctest --output-on-failure -j"$(nproc)" --timeout 600 "$@") || status=1
if compgen -G "$reports/report*" >/dev/null; then
  for report in "$reports"/report*; do
    echo "== $report"
    cat "$report"
  done
  echo "$kind: sanitizer reports above" >&2
  status=1
fi
exit $status
