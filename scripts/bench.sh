#!/usr/bin/env bash
# Builds the benchmarks in Release (a build folder of their own) and runs the
# whole set, then prints one table: what, figure, reference (measured in the
# same run), ratio (figure / reference; below 1 is faster than the reference)
# and goal. Every figure is the median of three rounds or more.
# bench/README.md explains each row.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: scripts/bench.sh [--help] [NAME...]

Builds the benchmarks in Release in build-bench/ (KORVANE_BENCH_BUILD sets
another folder), runs them one after the other and prints one table of their
rows: what was measured, the figure, the reference measured in the same run,
their ratio (figure over reference) and the goal. Each figure is the median of
three rounds or more. A whole run takes a quarter of an hour or more.

  NAME...   only these benchmarks (bench/NAME.cpp, e.g. kernels wad_load)
  --help    this text

Each program's full output stays in BUILD/bench-logs/. A benchmark that
cannot be built, cannot run, fails one of its own checks (its row is then left
out) or prints no rows is named at the end on a "problem:" line, with why, and
the exit code is 1; otherwise 0 (scripts/bench_judge.sh judges each run).

KORVANE_LUAJIT names the luajit program (found on PATH otherwise; without it
the LuaJIT rows are left out).
EOF
}

for a in "$@"; do
  case "$a" in
    -h | --help) usage; exit 0 ;;
    -*) echo "bench.sh: unknown option $a" >&2; usage >&2; exit 2 ;;
  esac
done

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KORVANE_BENCH_BUILD:-$root/build-bench}"
logs="$build/bench-logs"

# The rows of the speed issues' tables first, then the rest of the set.
order=(kernels gc wad_load frame_cost frame_pacing sprite_draw array vm_loop kvl)
all=()
for n in "${order[@]}"; do all+=("$n"); done
for src in "$root"/bench/*.cpp; do
  n="$(basename "$src" .cpp)"
  case " ${order[*]} " in *" $n "*) ;; *) all+=("$n") ;; esac
done
if [ $# -gt 0 ]; then
  all=("$@")
  for n in "${all[@]}"; do
    [ -f "$root/bench/$n.cpp" ] || { echo "bench.sh: no benchmark bench/$n.cpp" >&2; exit 2; }
  done
fi

# Three rounds of each case (Google Benchmark's repetitions; the rows take
# their medians), with shorter samples for the many small cases. The kernels,
# the frame costs and the frame pacing count their own rounds; the collector
# and the load set their own lengths.
rounds="--benchmark_repetitions=3"
declare -A args=(
  [kernels]="--rounds=5"
  [gc]="--benchmark_min_time=0.2 $rounds"
  [wad_load]="$rounds"
  [frame_pacing]=""
  [frame_cost]="--rounds 3"
)
default_args="--benchmark_min_time=0.1 $rounds"

echo "== building Release in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_BENCH=ON >/dev/null
targets=()
for n in "${all[@]}"; do targets+=("bench_$n"); done
# Whatever builds is run; what does not is named at the end.
ninja -C "$build" -k 0 "${targets[@]}" >"$build/bench-build.log" 2>&1 ||
  echo "   some benchmarks did not build (see $build/bench-build.log)"
tail -1 "$build/bench-build.log"

command -v luajit >/dev/null 2>&1 || [ -n "${KORVANE_LUAJIT:-}" ] ||
  echo "note: no luajit program (Debian package luajit): the LuaJIT rows are left out"

mkdir -p "$logs"
rows="$logs/rows.txt"
: >"$rows"
: >"$logs/notes.txt"
problems=()
start=$SECONDS
for n in "${all[@]}"; do
  exe="$build/bench/bench_$n"
  if [ ! -x "$exe" ]; then
    problems+=("bench_$n: not built (see $build/bench-build.log)")
    continue
  fi
  a="--benchmark_color=false ${args[$n]-$default_args}"
  printf '== bench_%s %s\n' "$n" "$a"
  t0=$SECONDS
  status=0
  # shellcheck disable=SC2086
  "$exe" $a >"$logs/$n.out" 2>"$logs/$n.err" || status=$?
  printf '   %ds, exit %d\n' $((SECONDS - t0)) "$status"
  while IFS= read -r p; do problems+=("$p"); done < <("$root/scripts/bench_judge.sh" "bench_$n" "$status" "$logs/$n.out" "$logs/$n.err")
  # (a row may follow a colour code of the console table on the same line)
  grep -a -o 'BENCH_ROW|.*' "$logs/$n.out" | cut -d'|' -f2- >>"$rows" || true
  grep -a '^note:' "$logs/$n.out" | sed "s/^/bench_$n /" | sort -u >>"$logs/notes.txt" || true
done

# The real executable: the interpreter against the lua5.4 program
# (bench/wired_kernels.sh, bench/wired_structs.sh), loading a 100 MB data file against dd
# (bench/wired_load.sh), a 10 000-sprite scene's memory against LÖVE's
# (bench/scene_memory.sh) and every room's frame against an empty room's
# (bench/room_frames.sh), with the whole set.
if [ $# -eq 0 ]; then
  ninja -C "$build" driftglass wadkit playscript | tail -1
  for script in wired_kernels wired_structs wired_load scene_memory room_frames; do
    printf '== %s\n' "$script"
    t0=$SECONDS
    status=0
    "$root/bench/$script.sh" "$build" >"$logs/$script.out" 2>"$logs/$script.err" || status=$?
    printf '   %ds, exit %d\n' $((SECONDS - t0)) "$status"
    [ "$status" -eq 0 ] || problems+=("$script exited with $status (see $logs/$script.err)")
    grep -a -o 'BENCH_ROW|.*' "$logs/$script.out" | cut -d'|' -f2- >>"$rows" ||
      grep -q '^note:' "$logs/$script.out" || problems+=("$script printed no rows")
    grep '^note:' "$logs/$script.out" >>"$logs/notes.txt" || true
  done
fi

echo
echo "== results ($(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg), $((SECONDS - start)) s)"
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
sort -u "$logs/notes.txt"
rm -f "$logs/notes.txt"
for p in "${problems[@]+"${problems[@]}"}"; do echo "problem: $p"; done
[ ${#problems[@]} -eq 0 ]
