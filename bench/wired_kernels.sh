#!/usr/bin/env bash
# numloop and fib as a game runs them: a data file of the kind other tools
# write (whole constants as int32, `.i` arithmetic and comparisons), built by
# wadkit from assembly, its global script run by the real executable
# (`driftglass -headless`), against the `lua5.4` program running the same
# algorithm. Each side runs with 1 and with 1 + EXTRA (40 to 600) repetitions
# of the kernel; the difference of the two runs' CPU time (user + system)
# over EXTRA is one repetition's, so start-up and loading drop out. Rounds
# alternate the two sides; the figures are medians. Both sides print their
# results, which must agree (numloop stays below 2^53, where reals and Lua's
# integers are alike).
#
#   bench/wired_kernels.sh [BUILD_DIR]   (default build-bench; needs driftglass and wadkit built there)
#
# Prints BENCH_ROW lines (bench/support/bench_row.h) for scripts/bench.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# cpu and median, shared with the other scripts that run the executable.
source "$root/bench/wired_common.sh"
build="${1:-$root/build-bench}"
exe="$build/driftglass"
wadkit="$build/tools/wadkit/wadkit"
rounds="${KORVANE_WIRED_ROUNDS:-3}"
numloop_n=200000
fib_n=27

for tool in "$exe" "$wadkit"; do
  [ -x "$tool" ] || { echo "note: $tool is not built: the wired kernels are left out"; exit 0; }
done
command -v lua5.4 >/dev/null 2>&1 || { echo "note: no lua5.4 program (Debian package lua5.4): the wired kernels are left out"; exit 0; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The data file: `kernel` (numloop or fib) called `repeat` times with `n`
# from the global script, its last result printed.
description() {
  local kernel="$1" n="$2" repeat="$3"
  cat <<EOF
header version=17 project="wired_kernels" rooms=0
room rm_only
glob kvl_GlobalScript_wired_main
script numloop kvl_Script_wired_numloop
script fib kvl_Script_wired_fib

# function numloop(n) { var total = 0; for (var i = 0; i < n; i++) total += i * i; return total; }
code kvl_Script_wired_numloop args=1 locals=2 asm
        pushi.e 0
        pop.v.i local.total
        pushi.e 0
        pop.v.i local.i
loop:   pushl.v local.i
        push.v arg.argument0
        set.v.v lt
        bf done
        pushl.v local.total
        pushl.v local.i
        pushl.v local.i
        mul.v.v
        add.v.v
        pop.v.v local.total
        pushl.v local.i
        push.e 1
        add.i.v
        pop.v.v local.i
        b loop
done:   pushl.v local.total
        ret.v
end

# function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }
code kvl_Script_wired_fib args=1 asm
        push.v arg.argument0
        pushi.e 2
        set.i.v lt
        bf recurse
        push.v arg.argument0
        ret.v
recurse:
        push.v arg.argument0
        push.e 1
        sub.i.v
        call fib 1
        push.v arg.argument0
        push.e 2
        sub.i.v
        call fib 1
        add.v.v
        ret.v
end

code kvl_GlobalScript_wired_main locals=2 asm
        pushi.e 0
        pop.v.i local.r
again:  pushl.v local.r
        push.i $repeat
        set.i.v lt
        bf show
        push.i $n
        conv.i.v
        call $kernel 1
        pop.v.v local.result
        pushl.v local.r
        push.e 1
        add.i.v
        pop.v.v local.r
        b again
show:   push.s "> "
        conv.s.v
        pushl.v local.result
        call string 1
        add.v.v
        call show_debug_message 1
        popz.v
        exit.i
end
EOF
}

cat >"$work/kernels.lua" <<'EOF'
local function numloop(n)
  local total = 0
  for i = 0, n - 1 do total = total + i * i end
  return total
end
local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end
local kernels = { numloop = numloop, fib = fib }
local kernel, n, repeats = kernels[arg[1]], tonumber(arg[2]), tonumber(arg[3])
local result
for _ = 1, repeats do result = kernel(n) end
print("> " .. string.format("%.0f", result))
EOF

# The result line a run printed, as a whole number.
result() { grep -a '^> ' "$work/out" | tail -1 | awk '{ printf "%.0f\n", $2 }'; }

status=0
for kernel in numloop fib; do
  # Enough repetitions that the kernel's time dwarfs what start-up varies by
  # (the executable's is about 0.9 s of CPU and varies by a tenth of that on
  # a loaded machine: the extra repetitions take well over a second).
  n=$numloop_n extra=600
  [ "$kernel" = fib ] && n=$fib_n extra=40
  for repeat in 1 $((1 + extra)); do
    description "$kernel" "$n" "$repeat" >"$work/$kernel-$repeat.wadkit"
    "$wadkit" "$work/$kernel-$repeat.wadkit" "$work/$kernel-$repeat.win" >/dev/null
  done
  ours=() theirs=()
  for ((round = 0; round < rounds; ++round)); do
    a=$(cpu "$exe" -game "$work/$kernel-1.win" -headless)
    b=$(cpu "$exe" -game "$work/$kernel-$((1 + extra)).win" -headless)
    ours_result=$(result)
    ours+=("$(awk -v a="$a" -v b="$b" -v k="$extra" 'BEGIN { print (b - a) / k }')")
    a=$(cpu lua5.4 "$work/kernels.lua" "$kernel" "$n" 1)
    b=$(cpu lua5.4 "$work/kernels.lua" "$kernel" "$n" $((1 + extra)))
    lua_result=$(result)
    theirs+=("$(awk -v a="$a" -v b="$b" -v k="$extra" 'BEGIN { print (b - a) / k }')")
  done
  if [ "$ours_result" != "$lua_result" ]; then
    echo "$kernel($n): driftglass printed $ours_result, lua5.4 $lua_result" >&2
    status=1
  fi
  s=$(printf '%s\n' "${ours[@]}" | median)
  r=$(printf '%s\n' "${theirs[@]}" | median)
  awk -v k="$kernel" -v n="$n" -v s="$s" -v r="$r" 'BEGIN {
    printf "BENCH_ROW|%s(%d), a data file with integer constants: driftglass / lua5.4 (CPU time)|%.1f ms|lua5.4 %.1f ms|%.2f|<= 2\n",
      k, n, s * 1000, r * 1000, (r > 0 ? s / r : 0) }'
done
exit $status
