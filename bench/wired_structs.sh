#!/usr/bin/env bash
# A game frame that makes 10 000 struct literals, as a game runs it: a data
# file built by wadkit from assembly whose one instance's Step makes
# `s = {v: i}` 10 000 times (the literal a call of its constructor, as a
# compiler writes it), every tenth kept in a global array of 100 000 (a ring,
# so the one it replaces becomes garbage), run by the real executable on its
# main loop (no -headless: each frame ends with the collector's step) at a
# game speed that never waits. The reference is the `lua5.4` program doing
# the same with tables in a loop of frames.
#
# CPU time: each side runs FEW and FEW + EXTRA frames; the difference of the
# two runs' CPU time (user + system, every thread) over EXTRA is one frame's,
# so start-up and loading drop out. Frame time: the longer run of each side
# prints each frame's time (ours from get_timer between Steps, so the whole
# frame with the collector's step; Lua's from os.clock around the frame's
# work, CPU time); p99 over p50 from the frames after the first WARM.
# Rounds alternate the two sides; the figures are medians.
#
#   bench/wired_structs.sh [BUILD_DIR]   (default build-bench; needs driftglass and wadkit built there)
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
few=30
extra="${KORVANE_WIRED_FRAMES:-400}"
warm=20

for tool in "$exe" "$wadkit"; do
  [ -x "$tool" ] || { echo "note: $tool is not built: the wired struct frame is left out"; exit 0; }
done
command -v lua5.4 >/dev/null 2>&1 || { echo "note: no lua5.4 program (Debian package lua5.4): the wired struct frame is left out"; exit 0; }

# No sound card is opened.
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-none}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The data file: `frames` frames, then each frame's time printed ("> t US")
# and the game ended.
description() {
  local frames="$1"
  cat <<EOF
header version=17 project="wired_structs" width=64 height=64 speed=1000000 rooms=0
room rm_only instance=0,0,obj_maker,100001
object obj_maker event=create,0,kvl_Object_obj_maker_Create_0 event=step,0,kvl_Object_obj_maker_Step_0
script frame_struct kvl_Script_frame_struct constructor

# The literal's constructor: function(v) { self.v = v; }
code kvl_Script_frame_struct args=1 asm
        push.v builtin.argument0
        pop.v.v self.v
        exit.i
end

# kept = array_create(100000, 0); k = 0; frame = 0; times = array_create($frames, 0); last = get_timer()
code kvl_Object_obj_maker_Create_0 asm
        pushi.e 0
        conv.i.v
        push.i 100000
        conv.i.v
        call array_create 2
        pop.v.v global.kept
        pushi.e 0
        pop.v.i global.k
        pushi.e 0
        pop.v.i global.frame
        pushi.e 0
        conv.i.v
        push.i $frames
        conv.i.v
        call array_create 2
        pop.v.v global.times
        call get_timer 0
        pop.v.v global.last
        exit.i
end

# now = get_timer(); times[frame] = now - last; last = now; frame += 1;
# for (var i = 0; i < 10000; i++) { var s = {v: i}; if (i mod 10 == 0) { kept[k] = s; k = (k + 1) mod 100000; } }
# in the last frame: print the times and the kept structs' sum, game_end
code kvl_Object_obj_maker_Step_0 locals=3 asm
        call get_timer 0
        pop.v.v local.now
        pushl.v local.now
        push.v global.last
        sub.v.v
        push.v global.frame
        conv.v.i
        pop.v.v global.times[]
        pushl.v local.now
        pop.v.v global.last
        push.v global.frame
        push.e 1
        add.i.v
        pop.v.v global.frame
        pushi.e 0
        pop.v.i local.i
make:   pushl.v local.i
        push.i 10000
        set.i.v lt
        bf made
        pushl.v local.i
        push.i @frame_struct
        conv.i.v
        call @@NewKVLObject@@ 2
        pop.v.v local.s
        pushl.v local.i
        pushi.e 10
        mod.i.v
        pushi.e 0
        set.i.v eq
        bf next
        pushl.v local.s
        push.v global.k
        conv.v.i
        pop.v.v global.kept[]
        push.v global.k
        push.e 1
        add.i.v
        push.i 100000
        mod.i.v
        pop.v.v global.k
next:   pushl.v local.i
        push.e 1
        add.i.v
        pop.v.v local.i
        b make
made:   push.v global.frame
        push.i $frames
        set.i.v lt
        bt done
        pushi.e 0
        pop.v.i local.i
show:   pushl.v local.i
        push.i $frames
        set.i.v lt
        bf shown
        pushl.v local.i
        conv.v.i
        push.v global.times[]
        push.s "> t {0}"
        conv.s.v
        call show_debug_message 2
        popz.v
        pushl.v local.i
        push.e 1
        add.i.v
        pop.v.v local.i
        b show
shown:  call game_end 0
        popz.v
done:   exit.i
end
EOF
}

cat >"$work/frames.lua" <<'EOF'
local frames = tonumber(arg[1])
local kept = {}
for j = 0, 99999 do kept[j] = 0 end
local k = 0
local times = {}
for f = 1, frames do
  local t0 = os.clock()
  for i = 0, 9999 do
    local s = { v = i }
    if i % 10 == 0 then kept[k] = s; k = (k + 1) % 100000 end
  end
  times[f] = (os.clock() - t0) * 1e6
end
for f = 1, frames do print(string.format("> t %.0f", times[f])) end
EOF

# p50 and p99 of the frame times the last run printed, after the warm-up.
percentiles() {
  grep -a '^> t ' "$work/out" | awk -v w="$warm" 'NR > w { print $3 }' | sort -g |
    awk '{ v[NR] = $1 } END { if (NR == 0) { print "0 0"; exit } i = int(NR * 0.99); if (i < 1) i = 1; print v[int((NR + 1) / 2)], v[i] }'
}

long=$((few + extra))
for frames in $few $long; do
  description "$frames" >"$work/structs-$frames.wadkit"
  "$wadkit" "$work/structs-$frames.wadkit" "$work/structs-$frames.win" >/dev/null
done

ours=() theirs=() ours_p50=() ours_p99=() lua_p50=() lua_p99=()
for ((round = 0; round < rounds; ++round)); do
  a=$(cpu "$exe" -game "$work/structs-$few.win")
  b=$(cpu "$exe" -game "$work/structs-$long.win")
  [ "$(grep -ac '^> t ' "$work/out")" = "$long" ] || { echo "driftglass printed no frame times" >&2; cat "$work/out" >&2; exit 1; }
  ours+=("$(awk -v a="$a" -v b="$b" -v k="$extra" 'BEGIN { print (b - a) / k }')")
  read -r p50 p99 < <(percentiles)
  ours_p50+=("$p50") ours_p99+=("$p99")
  a=$(cpu lua5.4 "$work/frames.lua" "$few")
  b=$(cpu lua5.4 "$work/frames.lua" "$long")
  theirs+=("$(awk -v a="$a" -v b="$b" -v k="$extra" 'BEGIN { print (b - a) / k }')")
  read -r p50 p99 < <(percentiles)
  lua_p50+=("$p50") lua_p99+=("$p99")
done

s=$(printf '%s\n' "${ours[@]}" | median)
r=$(printf '%s\n' "${theirs[@]}" | median)
op50=$(printf '%s\n' "${ours_p50[@]}" | median)
op99=$(printf '%s\n' "${ours_p99[@]}" | median)
lp50=$(printf '%s\n' "${lua_p50[@]}" | median)
lp99=$(printf '%s\n' "${lua_p99[@]}" | median)
awk -v s="$s" -v r="$r" 'BEGIN {
  printf "BENCH_ROW|a frame of 10000 struct literals, one in ten kept: driftglass / lua5.4 (CPU time)|%.2f ms|lua5.4 %.2f ms|%.2f|<= 1.5\n",
    s * 1000, r * 1000, (r > 0 ? s / r : 0) }'
awk -v a="$op99" -v b="$op50" 'BEGIN {
  printf "BENCH_ROW|a frame of 10000 struct literals, unpaced: driftglass frame time p99 / p50|%.2f ms|p50 %.2f ms|%.2f|<= 1.5\n",
    a / 1000, b / 1000, (b > 0 ? a / b : 0) }'
awk -v a="$lp99" -v b="$lp50" 'BEGIN {
  printf "BENCH_ROW|a frame of 10000 struct literals: lua5.4 frame CPU time p99 / p50|%.2f ms|p50 %.2f ms|%.2f|-\n",
    a / 1000, b / 1000, (b > 0 ? a / b : 0) }'
