#!/usr/bin/env bash
# Configures and builds into a build folder:
#   build.sh [--target NAME]... [folder] [extra cmake args...]
# Every target but the benchmarks without --target; only the named ones (and
# what they need) with it, e.g. --target benchmarks.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
targets=()
names=()
while [ "${1:-}" = "--target" ]; do
  targets+=(--target "$2")
  names+=("$2")
  shift 2
done
dir="${1:-$root/build}"
shift || true
# Each step says what it does before it starts: the first two are silent and
# take seconds.
echo "Checking the Debian packages the build needs (scripts/setup.sh) ..."
"$root/scripts/setup.sh"
if [ ! -f "$dir/build.ninja" ]; then
  echo "Configuring the build folder $dir ..."
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "Building everything in $dir ..."
else
  echo "Building ${names[*]} in $dir ..."
fi
cmake --build "$dir" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" "${targets[@]}"
