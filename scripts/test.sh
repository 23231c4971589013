#!/usr/bin/env bash
# Builds the game and every test (not the benchmarks: scripts/check_bench.sh)
# and runs every test through CTest: test.sh [ctest args...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh" "$root/build"
cd "$root/build"
ctest --output-on-failure --parallel "$(nproc)" "$@"
