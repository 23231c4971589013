#!/usr/bin/env bash
# Builds every benchmark program (the target `benchmarks`), which a plain build
# and scripts/test.sh leave out: run it after changing anything a benchmark
# uses, so that none stops compiling unseen. scripts/bench.sh builds the ones
# it runs as well.
#   check_bench.sh [folder]   (default: build/, the folder of scripts/test.sh)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build}"
"$root/scripts/build.sh" --target benchmarks "$dir"
count=$(find "$root/bench" -maxdepth 1 -name '*.cpp' | wc -l)
echo "check_bench.sh: all $count benchmarks build"
