#!/usr/bin/env bash
# The memory a game drawing 10 000 moving sprites holds, against LÖVE (a 2D
# engine of another kind, Debian package `love`) drawing the same scene: the
# same 32 x 32 soft disc at the same places, moving at the same speeds and
# turning at the room's edges, on a 1024 x 576 window cleared each frame, for
# the same number of frames, both on SDL's offscreen driver (llvmpipe). Ours
# is a data file written by wadkit from a description made here, run by the
# real executable; LÖVE's a main.lua. The figure is each process's peak
# resident size (getrusage's maxrss); rounds alternate the two and the
# figures are medians.
#
#   bench/scene_memory.sh [BUILD_DIR]   (default build-bench; needs driftglass and wadkit built there)
#
# KORVANE_SCENE_ROUNDS (3) and KORVANE_SCENE_FRAMES (200) change the run.
# Prints BENCH_ROW lines (bench/support/bench_row.h) for scripts/bench.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# cpu and median, shared with the other scripts that run the executable.
source "$root/bench/wired_common.sh"
build="${1:-$root/build-bench}"
exe="$build/driftglass"
wadkit="$build/tools/wadkit/wadkit"
rounds="${KORVANE_SCENE_ROUNDS:-3}"
frames="${KORVANE_SCENE_FRAMES:-200}"
sprites=10000

for tool in "$exe" "$wadkit"; do
  [ -x "$tool" ] || { echo "note: $tool is not built: the scene memory rows are left out"; exit 0; }
done
command -v love >/dev/null 2>&1 || { echo "note: no love program (Debian package love): the scene memory rows are left out"; exit 0; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Both scenes from one generator, so that places, speeds and turns agree.
python3 - "$work" "$sprites" "$frames" <<'PY'
import math, struct, sys, zlib
work, n, frames = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
W, H, S = 1024, 576, 32
rows = bytearray()
for y in range(S):
    rows.append(0)
    for x in range(S):
        d = math.hypot(x - 15.5, y - 15.5)
        a = min(max(16 - d, 0), 1) * 0.5 + (0.5 if d < 12 else 0)
        rows += bytes([0x40 + x * 4, 0xC0 - y * 3, 0xE0, int(a * 255)])
def chunk(t, b): return struct.pack(">I", len(b)) + t + b + struct.pack(">I", zlib.crc32(t + b) & 0xFFFFFFFF)
open(work + "/disc.png", "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", S, S, 8, 6, 0, 0, 0)) +
                                     chunk(b"IDAT", zlib.compress(bytes(rows))) + chunk(b"IEND", b""))
def place(i):
    h = (i * 2654435761) & 0xFFFFFFFF
    x = h % (W - S)
    h = (h * 1664525 + 1013904223) & 0xFFFFFFFF
    return x, (h >> 8) % (H - S)
# Speeds from the start position: hspeed = x mod 3 + 1, vspeed = x mod 2 + 1.
turn = """        push.v self.{a}
        push.d 0
        conv.d.v
        set.v.v lt
        bt turn_{a}
        push.v self.{a}
        push.d {edge}
        conv.d.v
        set.v.v gt
        bf done_{a}
turn_{a}: push.v self.{s}
        neg.v
        pop.v.v self.{s}
done_{a}: """
speed = """        push.v self.x
        push.i {m}
        conv.i.v
        mod.v.v
        push.i 1
        conv.i.v
        add.v.v
        pop.v.v self.{s}
"""
with open(work + "/scene.wadkit", "w") as d:
    d.write('header version=17 project="scene" display="scene" width=%d height=%d speed=60 rooms=0\n' % (W, H))
    d.write("options flags=0 colour=0\ntexture_page file=%s/disc.png width=%d height=%d\n" % (work, S, S))
    d.write("page_entry 0 source=0,0,%d,%d target=0,0,%d,%d size=%d,%d\n" % ((S,) * 6))
    d.write("sprite spr_disc size=%d,%d bbox=0,0,%d,%d collision=0 frames=0\n" % (S, S, S - 1, S - 1))
    d.write("object obj_disc sprite=0 event=create,0,disc_create event=step,0,disc_step\n")
    d.write("code disc_create asm\n" + speed.format(m=3, s="hspeed") + speed.format(m=2, s="vspeed") + "        exit.i\nend\n")
    d.write("code disc_step asm\n" + turn.format(a="x", s="hspeed", edge=W - S) + "\n" +
            turn.format(a="y", s="vspeed", edge=H - S) + "exit.i\nend\n")
    d.write("object obj_host visible=0 event=create,0,host_create event=alarm,0,host_alarm\n"
            "code host_create asm\n        push.i %d\n        conv.i.v\n        push.i 0\n        conv.i.v\n"
            "        call alarm_set 2\n        popz.v\n        exit.i\nend\n"
            "code host_alarm asm\n        call game_end 0\n        popz.v\n        exit.i\nend\n" % frames)
    d.write("room rm_scene width=%d height=%d speed=60" % (W, H))
    for i in range(n):
        d.write(" instance=%d,%d,obj_disc,%d" % (place(i) + (100001 + i,)))
    d.write(" instance=0,0,obj_host,%d\n" % (100001 + n))
    d.write("layer 1 name=Background id=1 depth=100 colour=0xFF3A2414\n")
    d.write("layer 2 name=Instances id=2 depth=0 instances=" + ",".join(str(100001 + i) for i in range(n + 1)) + "\n")
# LÖVE 11 runs LuaJIT (Lua 5.1): no integer division operator.
with open(work + "/main.lua", "w") as l:
    l.write("""local W, H, S, N, FRAMES = %d, %d, %d, %d, %d
local image, discs, frame
function love.load()
  image = love.graphics.newImage("disc.png")
  discs = {}
  for i = 0, N - 1 do
    local h = (i * 2654435761) %% 4294967296
    local x = h %% (W - S)
    h = (h * 1664525 + 1013904223) %% 4294967296
    discs[i + 1] = { x = x, y = math.floor(h / 256) %% (H - S), hs = x %% 3 + 1, vs = x %% 2 + 1 }
  end
  frame = 0
end
-- The order a game's frame has: the step (turn at the edges), then the motion.
function love.update()
  for _, d in ipairs(discs) do
    if d.x < 0 or d.x > W - S then d.hs = -d.hs end
    if d.y < 0 or d.y > H - S then d.vs = -d.vs end
    d.x, d.y = d.x + d.hs, d.y + d.vs
  end
  frame = frame + 1
  if frame >= FRAMES then love.event.quit() end
end
function love.draw()
  love.graphics.clear(0x14 / 255, 0x24 / 255, 0x3A / 255)
  for _, d in ipairs(discs) do love.graphics.draw(image, d.x, d.y) end
end
""" % (W, H, S, n, frames))
with open(work + "/conf.lua", "w") as c:
    c.write("""function love.conf(t)
  t.window.width, t.window.height, t.window.vsync, t.window.title = %d, %d, 0, "scene"
  t.modules.audio, t.modules.sound, t.modules.joystick, t.modules.physics = false, false, false, false
end
""" % (W, H))
PY
"$wadkit" "$work/scene.wadkit" "$work/scene.win" >/dev/null

# Peak resident size of a command in KiB (its output into $work/out).
peak() {
  python3 - "$work/out" "$@" <<'PY'
import resource, subprocess, sys
with open(sys.argv[1], "w") as out:
    code = subprocess.run(sys.argv[2:], stdout=out, stderr=subprocess.STDOUT).returncode
if code:
    sys.stderr.write(open(sys.argv[1]).read()[-2000:])
    sys.exit(1)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
PY
}

export SDL_VIDEODRIVER=offscreen
ours=() theirs=()
for ((round = 0; round < rounds; ++round)); do
  ours+=("$(peak "$exe" -game "$work/scene.win")")
  grep -q "Entering main loop" "$work/out" || { echo "driftglass did not run the scene" >&2; exit 1; }
  theirs+=("$(cd "$work" && peak love "$work")")
done
s=$(printf '%s\n' "${ours[@]}" | median)
r=$(printf '%s\n' "${theirs[@]}" | median)
echo "peak RSS in KiB, driftglass: ${ours[*]}; love: ${theirs[*]}"
awk -v s="$s" -v r="$r" -v f="$frames" 'BEGIN {
  printf "BENCH_ROW|10 000 moving sprites, %d frames on the offscreen driver, peak RSS: driftglass / LÖVE|%.0f MB|love %.0f MB|%.2f|<= 1.5\n",
    f, s / 1024, r / 1024, (r > 0 ? s / r : 0) }'
