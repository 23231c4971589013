#!/usr/bin/env bash
# Builds and runs the tests under sanitizers, with the memory manager routed to
# the C allocator:
#   sanitize.sh [--compiler gcc|clang] [address,undefined|thread] [ctest args...]
# GCC is the default. The clang form (Debian's clang-14, installed on first use
# by setup.sh) adds the checks GCC lacks or leaves out of "undefined":
# float-to-integer conversions out of range and calls through a pointer of
# another function type. Each compiler and kind builds into its own folder:
# build-san-address-undefined/, build-san-clang-thread/, ...
# CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL bound the jobs (default:
# every core).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
compiler=gcc
case "${1:-}" in
  --compiler=*) compiler="${1#--compiler=}"; shift ;;
  --compiler) compiler="${2:?--compiler needs gcc or clang}"; shift 2 ;;
esac
kind="${1:-address,undefined}"
shift || true

flags="$kind"
extra=()
case "$compiler" in
  gcc)
    dir="$root/build-san-${kind//,/-}"
    ;;
  clang)
    "$root/scripts/setup.sh" clang
    dir="$root/build-san-clang-${kind//,/-}"
    [[ ",$kind," == *",undefined,"* ]] && flags="$kind,float-cast-overflow,function"
    extra=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14)
    ;;
  *)
    echo "sanitize.sh: unknown compiler '$compiler' (gcc or clang)" >&2
    exit 2
    ;;
esac

"$root/scripts/build.sh" "$dir" -DKORVANE_SANITIZE="$flags" -DKORVANE_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}"
cd "$dir"
# A failed huge allocation must come back as null (the memory manager reports
# it) rather than end the run inside the sanitizer's allocator.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Mesa's software driver (the GL tests draw with it) races and leaks inside its
# own frames; the suppressions name only those frames.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/sanitize/mesa.tsan.supp"
export LSAN_OPTIONS="suppressions=$root/scripts/sanitize/mesa.lsan.supp"
# The interpreter's depth limit is sized for release frames; the sanitizers'
# frames are several times larger, so the deepest recursion tests need more
# stack than the default 8 MiB.
ulimit -s 65536 2>/dev/null || true
ctest --output-on-failure --parallel "${CTEST_PARALLEL_LEVEL:-$(nproc)}" "$@"
