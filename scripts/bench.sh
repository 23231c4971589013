#!/usr/bin/env bash
# Builds the benchmarks in Release (its own build directory, build-bench) and
# runs the whole set, then prints one table: what, figure, reference (measured
# in the same run), ratio (figure / reference; below 1 is faster than the
# reference) and goal. bench/README.md explains each row. Each program's full
# output stays in build-bench/bench-logs/.
#
#   scripts/bench.sh [name...]   only the named benchmarks (e.g. kernels gc)
#
# KORVANE_BENCH_BUILD sets the build directory; KORVANE_LUAJIT the luajit
# program (found on PATH otherwise; without it the LuaJIT rows are left out).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KORVANE_BENCH_BUILD:-$root/build-bench}"
logs="$build/bench-logs"

# The rows of the issue's table first, then the rest of the set.
order=(kernels gc wad_load frame_pacing array vm_loop kvl)
all=()
for n in "${order[@]}"; do all+=("$n"); done
for src in "$root"/bench/*.cpp; do
  n="$(basename "$src" .cpp)"
  case " ${order[*]} " in *" $n "*) ;; *) all+=("$n") ;; esac
done
if [ $# -gt 0 ]; then all=("$@"); fi

# Shorter samples for the many small cases; the kernels, the collector, the
# load and the pacing set their own lengths.
declare -A args=(
  [kernels]=""
  [gc]="--benchmark_min_time=0.2"
  [wad_load]=""
  [frame_pacing]=""
)
default_args="--benchmark_min_time=0.1"

echo "== building Release in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_BENCH=ON >/dev/null
targets=()
for n in "${all[@]}"; do targets+=("bench_$n"); done
ninja -C "$build" "${targets[@]}" | tail -1

command -v luajit >/dev/null 2>&1 || [ -n "${KORVANE_LUAJIT:-}" ] ||
  echo "note: no luajit program (Debian package luajit): the LuaJIT -joff rows are left out"

mkdir -p "$logs"
rows="$logs/rows.txt"
: >"$rows"
notes=()
start=$SECONDS
for n in "${all[@]}"; do
  exe="$build/bench/bench_$n"
  if [ ! -x "$exe" ]; then
    notes+=("bench_$n: not built")
    continue
  fi
  a="--benchmark_color=false ${args[$n]-$default_args}"
  printf '== bench_%s %s\n' "$n" "$a"
  t0=$SECONDS
  status=0
  # shellcheck disable=SC2086
  "$exe" $a >"$logs/$n.out" 2>"$logs/$n.err" || status=$?
  printf '   %ds, exit %d\n' $((SECONDS - t0)) "$status"
  [ "$status" -eq 0 ] || notes+=("bench_$n exited with $status (see $logs/$n.out)")
  # google benchmark's own banner goes to stderr; anything else there is an error.
  errors="$(grep -v -E '^(Running |Run on |CPU Caches:|  L[123] |Load Average:|\*\*\*WARNING\*\*\* |-+$|[0-9-]+T[0-9:+-]+$|$)' "$logs/$n.err" | grep -c . || true)"
  [ "$errors" -eq 0 ] || notes+=("bench_$n wrote $errors error lines (see $logs/$n.err)")
  # (a row may follow a colour code of the console table on the same line)
  grep -a -o 'BENCH_ROW|.*' "$logs/$n.out" | cut -d'|' -f2- >>"$rows" || notes+=("bench_$n printed no rows")
  grep '^note:' "$logs/$n.out" | sed "s/^/bench_$n /" | sort -u >>"$logs/notes.txt" || true
done

# The interpreter through the real executable, against the lua5.4 program
# (bench/wired_kernels.sh), with the whole set.
if [ $# -eq 0 ]; then
  ninja -C "$build" driftglass wadkit | tail -1
  printf '== wired_kernels\n'
  t0=$SECONDS
  status=0
  "$root/bench/wired_kernels.sh" "$build" >"$logs/wired_kernels.out" 2>"$logs/wired_kernels.err" || status=$?
  printf '   %ds, exit %d\n' $((SECONDS - t0)) "$status"
  [ "$status" -eq 0 ] || notes+=("wired_kernels exited with $status (see $logs/wired_kernels.err)")
  grep -a -o 'BENCH_ROW|.*' "$logs/wired_kernels.out" | cut -d'|' -f2- >>"$rows" || notes+=("wired_kernels printed no rows")
  grep '^note:' "$logs/wired_kernels.out" >>"$logs/notes.txt" || true
fi

echo
echo "== results ($(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, $((SECONDS - start)) s)"
awk -F'|' '
  { for (i = 1; i <= 5; ++i) { cell[NR, i] = $i; if (i == 4) cell[NR, i] = ($4 + 0 > 0) ? sprintf("%.2f", $4) : "-";
      if (length(cell[NR, i]) > w[i]) w[i] = length(cell[NR, i]) } }
  END {
    split("what|figure|reference|ratio|goal", head, "|")
    for (i = 1; i <= 5; ++i) if (length(head[i]) > w[i]) w[i] = length(head[i])
    line = sprintf("%-*s | %*s | %-*s | %*s | %s", w[1], head[1], w[2], head[2], w[3], head[3], w[4], head[4], head[5])
    print line
    gsub(/[^|]/, "-", line); gsub(/\|/, "+", line); print line
    for (r = 1; r <= NR; ++r)
      printf "%-*s | %*s | %-*s | %*s | %s\n", w[1], cell[r, 1], w[2], cell[r, 2], w[3], cell[r, 3], w[4], cell[r, 4], cell[r, 5]
  }' "$rows"
if [ -s "$logs/notes.txt" ]; then sort -u "$logs/notes.txt"; fi
rm -f "$logs/notes.txt"
for note in "${notes[@]+"${notes[@]}"}"; do echo "problem: $note"; done
[ ${#notes[@]} -eq 0 ]
