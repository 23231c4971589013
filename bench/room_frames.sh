#!/usr/bin/env bash
# The frame time of every room of the game, against an empty room's in the
# same run, and the start-up to the first boot line, against the start-up of
# an empty data file. The real driftglass on the fixed clock (no frame wait)
# on SDL's offscreen driver (llvmpipe) at the game's 800 x 608, started from a
# save file in the room (its tutorials seen, so none covers it), for FRAMES
# frames; the probe bench/room_frames_probe.c (LD_PRELOAD) notes when each
# frame is presented and the CPU time (every thread, llvmpipe's included) the
# process has used by then, and the frames after the boot's console (the
# first SKIP) give the room's median and 99th percentile of the CPU time a
# frame (the wall time a frame is shown beside it: it is paced to 60 a second
# when the frame is quicker, and it grows with the machine's load). The empty
# room is room 4 with the answer box alone. Two more rows: the bomb room with the hint
# overlay shown ("tips" typed in it: the two-pass blur every frame), and the
# tree room, whose weather switcher runs the rain and the fog. A room over
# the budget of 16.6 ms a frame (60 a second) is named, with what it draws
# (lighting, blur, rain, the CRT look), on an "over budget" line.
# The start-up: from the program's start to its first boot line
# ("Console: Initialization...": the tables, fonts and globals loaded, the
# first frame run), against an empty data file's start to its first frame
# ("Entering main loop."), five runs of each in turn a round, medians.
#
#   bench/room_frames.sh [BUILD_DIR] [ROUNDS] [FRAMES] [SKIP]
# ROOM_FRAMES_ONLY="2 28" measures only those rooms (and the empty one).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
rounds="${2:-1}"
frames="${3:-900}"
skip="${4:-450}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cc -O2 -shared -fPIC -o "$work/probe.so" "$root/bench/room_frames_probe.c" -ldl
"$build/tools/playscript/playscript" /dev/stdin "$work/tips.bin" >/dev/null <<EOF
at $((skip - 60))
type "tips"
key tap 13
wait $((frames - skip + 60))
EOF
mkdir -p "$work/empty"
printf 'header version=17 project="empty" width=800 height=608 speed=60 rooms=0\nroom rm_empty width=800 height=608 speed=60\n' \
  >"$work/empty/empty.wadkit"
"$build/tools/wadkit/wadkit" "$work/empty/empty.wadkit" "$work/empty/empty.win" >/dev/null

save() {  # save ROOM: a save file that resumes in ROOM
  local data="$work/data"
  rm -rf "$data" && mkdir -p "$data/Driftglass"
  printf '{"room":"@ref room(%s)","room_count":{"rTutorialFirst":1,"rCup":1},"Version":"v1.3","console_CRT":false,"console_input":false,"low_vfx":0,"map_file":[],"tutorial_count":{"I":1,"II":1,"III":1,"P":1}}' \
    "$1" >"$data/Driftglass/Congrat_this_is_your_save_file_and_you_can_delete_it_right_now"
}

run() {  # run OUT [ARGS...]: the game for $frames frames, its presents in OUT
  local out="$1"
  shift
  (cd "$build" && env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=none \
    XDG_DATA_HOME="$work/data" TZ=UTC "KORVANE_LOCAL_TIME=2026-03-14 21:30:00" LD_PRELOAD="$work/probe.so" \
    ROOM_FRAMES_OUT="$out" "$build/driftglass" -game "$build/data.win" -fixedclock -frames "$frames" "$@" \
    >/dev/null 2>&1) || true
}

# The rooms of the game by index (slots 9, the start-up room, and the empty
# 23 and 26 left out), then the two extra rows.
mapfile -t names < <(grep '^room ' "$root/content/rooms.wadkit" | awk '{print $2}')
cases=()
for i in "${!names[@]}"; do
  [ "${names[$i]}" = "-" ] || [ "$i" -eq 9 ] && continue
  [ -z "${ROOM_FRAMES_ONLY:-}" ] || [[ " $ROOM_FRAMES_ONLY " == *" $i "* ]] || continue
  cases+=("$i|${names[$i]}|")
done
[ -z "${ROOM_FRAMES_ONLY:-}" ] || [[ " $ROOM_FRAMES_ONLY " == *" 2 "* ]] && cases+=("2|rBomb|tips")
cases+=("4|rCup|empty")

for ((r = 0; r < rounds; ++r)); do
  for c in "${cases[@]}"; do
    IFS='|' read -r index name extra <<<"$c"
    save "$name"
    args=()
    [ "$extra" = tips ] && args=(-playback "$work/tips.bin")
    rm -f "$work/times.txt"
    run "$work/times.txt" "${args[@]}"
    printf '%s|%s|%s|' "$index" "$name" "$extra" >>"$work/rows.txt"
    tr '\n' ';' <"$work/times.txt" >>"$work/rows.txt" 2>/dev/null || true
    echo >>"$work/rows.txt"
  done
  # The start-ups, in turn.
  save rCup
  python3 - "$build" "$work" >>"$work/startup.txt" <<'EOF'
import os, subprocess, sys, time
build, work = sys.argv[1], sys.argv[2]
env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="none", XDG_DATA_HOME=work + "/data", TZ="UTC",
           KORVANE_LOCAL_TIME="2026-03-14 21:30:00")
env.pop("DISPLAY", None), env.pop("WAYLAND_DISPLAY", None)
def until(game, line):
    t0 = time.monotonic()
    p = subprocess.Popen([build + "/driftglass", "-game", game, "-fixedclock", "-frames", "400"], cwd=os.path.dirname(game),
                         env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    seen = None
    for raw in p.stdout:
        if seen is None and raw.decode("utf-8", "replace").startswith(line):
            seen = (time.monotonic() - t0) * 1000
    p.wait()
    return seen if seen is not None else float("nan")
for _ in range(5):
    print(until(build + "/data.win", "Console: Initialization..."), until(work + "/empty/empty.win", "Entering main loop."),
          until(build + "/data.win", "Entering main loop."))
EOF
done

python3 - "$work/rows.txt" "$work/startup.txt" "$rounds" "$skip" "$(cut -d' ' -f1-3 /proc/loadavg)" <<'EOF'
import statistics, sys
rows_path, startup_path, rounds, skip, load = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
what = {"2": "lighting", "18": "lighting", "24": "CRT look", "28": "rain"}
per = {}
for line in open(rows_path):
    index, name, extra, times = line.rstrip("\n").split("|", 3)
    pairs = [tuple(map(int, p.split())) for p in times.split(";") if p.strip()]
    cpu = [(b[1] - a[1]) / 1e6 for a, b in zip(pairs[skip:], pairs[skip + 1:])]
    wall = [(b[0] - a[0]) / 1e6 for a, b in zip(pairs[skip:], pairs[skip + 1:])]
    per.setdefault((index, name, extra), []).append((cpu, wall))
nan = float("nan")
def stats(runs):
    meds = [statistics.median(c) for c, w in runs if c]
    p99s = [sorted(c)[min(len(c) - 1, int(0.99 * len(c)))] for c, w in runs if c]
    walls = [statistics.median(w) for c, w in runs if w]
    return (statistics.median(meds) if meds else nan, statistics.median(p99s) if p99s else nan,
            statistics.median([len(c) for c, w in runs]), statistics.median(walls) if walls else nan)
empty = stats(per[("4", "rCup", "empty")])[0]
print(f"CPU time a frame (every thread), {rounds} round(s), frames after the first {skip}, load average {load}")
print(f"{'room':>4} {'name':<14} {'frames':>6} {'median ms':>9} {'p99 ms':>8} {'median/empty':>12} {'p99/empty':>9} "
      f"{'wall median ms':>14}")
over = []
for (index, name, extra), runs in per.items():
    if extra == "empty":
        continue
    med, p99, n, wall = stats(runs)
    label = name + (" +tips" if extra == "tips" else "")
    print(f"{index:>4} {label:<14} {n:>6} {med:9.2f} {p99:8.2f} {med / empty:12.2f} {p99 / empty:9.2f} {wall:14.2f}")
    print(f"BENCH_ROW|room {index} {label}: frame, median / empty room's median|{med:.2f} ms|{empty:.2f} ms|"
          f"{med / empty:.2f}|16.6 ms")
    if p99 > 16.6:
        kind = "blur" if extra == "tips" else what.get(index, "")
        over.append(f"room {index} {label}" + (f" ({kind})" if kind else "") + f": p99 {p99:.1f} ms")
print(f"empty room (room 4, the answer box alone): median {empty:.2f} ms")
print("over budget (p99 above 16.6 ms): " + ("; ".join(over) if over else "none"))
boots = [tuple(map(float, l.split())) for l in open(startup_path)]
game = statistics.median(b[0] for b in boots)
bare = statistics.median(b[1] for b in boots)
loop = statistics.median(b[2] for b in boots)
print(f"start-up to the first boot line {game:.0f} ms (to its main loop {loop:.0f} ms), "
      f"empty data file to its main loop {bare:.0f} ms: {game / bare:.2f} x, {len(boots)} runs each")
print(f"BENCH_ROW|start-up to the first boot line / empty data file's start-up|{game:.0f} ms|{bare:.0f} ms|{game / bare:.2f}|-")
EOF
