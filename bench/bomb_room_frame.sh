#!/usr/bin/env bash
# What a frame of the bomb room costs the real program, against an empty room
# in the same run: driftglass on the fixed clock (no frame wait) on SDL's
# offscreen driver (llvmpipe), started from a save file in the room, its CPU
# time (every thread) for 1200 frames less that for 600, so that start-up and
# the boot's console (its rows wait without a player's Enter) are not
# counted. Three rooms, in turn, each round:
#   - the bomb room as the game has it (two shadowed spot lights, the knife's
#     body falling, the countdown, the captions);
#   - the same room without its lights (the lighting's start-up object, its
#     renderer and the two lights taken out of the room): the difference is
#     the lighting's share;
#   - an empty room of the same size (room 4 as a returning player has it:
#     the answer box alone, its tutorial already seen).
# Prints the median of the rounds: ms a frame for each and the ratios.
#
#   bench/bomb_room_frame.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
rounds="${2:-3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The description without the bomb room's lights: its room line loses the
# four instances and their ids.
mkdir -p "$work/dark"
cp "$root/content/driftglass.wadkit" "$root/content/rooms.wadkit" "$work/dark/"
python3 - "$work/dark/rooms.wadkit" <<'EOF'
import re, sys
p = sys.argv[1]
s = open(p).read()
for i in ("101201", "101202", "101204", "101205"):
    s = re.sub(r" instance=[0-9]+,[0-9]+,[A-Za-z_]+,%s(,[^ \n]*)?" % i, "", s)
    s = s.replace("," + i, "")
open(p, "w").write(s)
EOF
"$build/tools/wadkit/wadkit" -I "$build/content" -I "$work/dark" -I "$root/content" "$work/dark/driftglass.wadkit" "$work/dark/data.win" \
  >/dev/null

cpu_ms() {  # cpu_ms GAME ROOM FRAMES: the run's user + system CPU time, in ms
  local game="$1" room="$2" frames="$3" data="$work/data"
  rm -rf "$data" && mkdir -p "$data/Driftglass"
  printf '{"room":"@ref room(%s)","room_count":{"rTutorialFirst":1,"rCup":1},"Version":"v1.3","console_CRT":false,"console_input":false,"low_vfx":0,"map_file":[],"tutorial_count":{"I":1,"II":1,"P":1}}' \
    "$room" >"$data/Driftglass/Congrat_this_is_your_save_file_and_you_can_delete_it_right_now"
  local t0 t1 me=$BASHPID  # this shell, which waits for the run
  t0=$(awk '{print $14 + $15 + $16 + $17}' /proc/$me/stat)
  (cd "$(dirname "$game")" && env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=none \
    XDG_DATA_HOME="$data" TZ=UTC "KORVANE_LOCAL_TIME=2026-03-14 21:30:00" \
    "$build/driftglass" -game "$game" -fixedclock -frames "$frames" >/dev/null 2>&1)
  t1=$(awk '{print $14 + $15 + $16 + $17}' /proc/$me/stat)
  echo $(( (t1 - t0) * 1000 / $(getconf CLK_TCK) ))
}

frame_ms() {  # frame_ms GAME ROOM: ms a frame over 600 frames
  local long short
  long=$(cpu_ms "$1" "$2" 1200)
  short=$(cpu_ms "$1" "$2" 600)
  awk -v l="$long" -v s="$short" 'BEGIN { printf "%.3f", (l - s) / 600 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

lit=() dark=() empty=()
for ((r = 0; r < rounds; ++r)); do
  lit+=("$(frame_ms "$build/data.win" rBomb)")
  dark+=("$(frame_ms "$work/dark/data.win" rBomb)")
  empty+=("$(frame_ms "$build/data.win" rCup)")
done
l=$(printf '%s\n' "${lit[@]}" | median)
d=$(printf '%s\n' "${dark[@]}" | median)
e=$(printf '%s\n' "${empty[@]}" | median)
awk -v l="$l" -v d="$d" -v e="$e" 'BEGIN {
  printf "bomb room  %.3f ms a frame\nunlit      %.3f ms a frame\nempty room %.3f ms a frame\n", l, d, e
  if (e > 0) printf "bomb / empty %.2f x, unlit / empty %.2f x\n", l / e, d / e
  if (l > 0) printf "lighting share of the bomb room frame: %.0f %%\n", 100 * (l - d) / l
}'
