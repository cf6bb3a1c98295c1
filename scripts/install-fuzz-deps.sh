#!/usr/bin/env bash
# Installs what scripts/fuzz.sh needs: everything of scripts/install-deps.sh,
# plus clang and its runtime libraries (libFuzzer, the sanitizers).
set -euo pipefail
exec "$(dirname "$0")/install-deps.sh" clang libclang-rt-14-dev
