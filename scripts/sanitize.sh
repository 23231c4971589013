#!/usr/bin/env bash
# Builds and runs the tests under sanitizers, with the memory manager routed to
# the C allocator: sanitize.sh [address,undefined|thread] [ctest args...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
kind="${1:-address,undefined}"
shift || true
dir="$root/build-san-${kind//,/-}"
"$root/scripts/build.sh" "$dir" -DKORVANE_SANITIZE="$kind" -DKORVANE_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cd "$dir"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
ctest --output-on-failure --parallel "$(nproc)" "$@"
