#!/usr/bin/env bash
# Judges one benchmark program's run for scripts/bench.sh: prints one line per
# problem (nothing when the run is sound) and exits 0 either way.
#   bench_judge.sh NAME STATUS OUT ERR
# NAME is the program (bench_x), STATUS its exit code, OUT and ERR the files
# holding its standard output and error. A problem is an exit code other than
# 0, an error line on standard error (Google Benchmark's banner aside), a case
# whose own check failed (it reports "ERROR OCCURRED" and leaves its row out,
# yet the program exits 0), or no BENCH_ROW line at all.
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: bench_judge.sh NAME STATUS OUT ERR" >&2; exit 2; }
name="$1" status="$2" out="$3" err="$4"

# Why a program could not run, in its own words.
why="$(grep -a -h -i -E 'cannot run|error occurred|error:' "$out" "$err" | head -3 | tr '\n' ' ' || true)"
[ "$status" -eq 0 ] || echo "$name exited with $status: ${why:-see $out}"
# Google Benchmark's own banner goes to stderr; anything else there is an error.
errors="$(grep -a -v -E '^(Running |Run on |CPU Caches:|  L[123] |Load Average:|\*\*\*WARNING\*\*\* |-+$|[0-9-]+T[0-9:+-]+$|$)' "$err" | grep -c . || true)"
[ "$errors" -eq 0 ] || echo "$name wrote $errors error lines (see $err)"
# A case that failed its own check: "<case> ERROR OCCURRED: '<why>'", once per
# repetition (a colour code may stand around either part).
sed -E 's/\x1b\[[0-9;]*m//g' "$out" | grep -a -o -E '[^ ]+ +ERROR OCCURRED: .*' |
  sed -E 's/^([^ ]+) +ERROR OCCURRED: '"'"'?(.*[^'"'"'])'"'"'? *$/\1: \2/' |
  sort -u | sed "s/^/$name /; s/\$/ (its own check failed: the row is left out)/" || true
grep -a -q 'BENCH_ROW|' "$out" || echo "$name printed no rows: ${why:-see $out}"
