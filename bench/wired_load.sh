#!/usr/bin/env bash
# Loading a data file of about 100 MB through the real executable
# (`driftglass -game FILE -headless`, its global script ending the game at
# once) against `dd` reading the same file to /dev/null, in the same rounds,
# the file warm in the page cache. The file is written by wadkit from a
# description made here: 200 000 strings and 1 000 code entries of bytecode
# whose variable references the load patches (about 9 MB), and the bulk a
# game's file holds, texture pages as PNG and sounds as WAV (noise, as
# compressed pixels and samples look). The program says how long its load
# took ("Loading the data file took N us": both passes over the file, the
# start-up between them left out); dd says how long its copy took. Rows:
#   - the file's bytes over the time its load took beyond an empty game's
#     (a data file of nothing but the global script, loaded in the same
#     rounds): what the bytes cost, without what every load costs;
#   - the file's bytes over the whole load's time.
# Rounds alternate the three; the figures are medians.
#
#   bench/wired_load.sh [BUILD_DIR]   (default build-bench; needs driftglass and wadkit built there)
#
# KORVANE_LOAD_ROUNDS (5) changes the number of rounds.
# Prints BENCH_ROW lines (bench/support/bench_row.h) for scripts/bench.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# cpu and median, shared with the other scripts that run the executable.
source "$root/bench/wired_common.sh"
build="${1:-$root/build-bench}"
exe="$build/driftglass"
wadkit="$build/tools/wadkit/wadkit"
rounds="${KORVANE_LOAD_ROUNDS:-5}"

for tool in "$exe" "$wadkit"; do
  [ -x "$tool" ] || { echo "note: $tool is not built: the wired load rows are left out"; exit 0; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import os, random, struct, sys, zlib
work = sys.argv[1]
head = 'header version=17 project="load" rooms=0\nroom rm_only\nglob kvl_GlobalScript_main\n'
main = "code kvl_GlobalScript_main asm\n        exit.i\nend\n"
open(work + "/empty.wadkit", "w").write(head + main)
def chunk(t, b): return struct.pack(">I", len(b)) + t + b + struct.pack(">I", zlib.crc32(t + b) & 0xFFFFFFFF)
with open(work + "/big.wadkit", "w") as d:
    d.write(head)
    for i in range(14):  # 14 texture pages of 1024 x 1024, 4 MB each, stored (noise does not compress)
        side, row = 1024, 4096
        pixels = random.Random(100 + i).randbytes(row * side)
        raw = b"".join(b"\0" + pixels[y * row:(y + 1) * row] for y in range(side))
        path = "%s/page%d.png" % (work, i)
        open(path, "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)) +
                               chunk(b"IDAT", zlib.compress(raw, 0)) + chunk(b"IEND", b""))
        d.write("texture_page file=%s width=%d height=%d\n" % (path, side, side))
    for i in range(30):  # 30 sounds of 1 MB, 16-bit mono
        n = 1 << 20
        path = "%s/sound%d.wav" % (work, i)
        open(path, "wb").write(b"RIFF" + struct.pack("<I", 36 + n) + b"WAVEfmt " +
                               struct.pack("<IHHIIHH", 16, 1, 1, 44100, 88200, 2, 16) + b"data" + struct.pack("<I", n) +
                               random.Random(1000 + i).randbytes(n))
        d.write("sound snd_%d file=%s\n" % (i, path))
    s = 0
    for e in range(1000):  # never run: loaded, their variable references patched
        d.write("code kvl_Script_entry_%d asm\n" % e)
        for k in range(200):
            d.write('        push.s "string_number_%d"\n        popz.v\n' % s)
            d.write("        push.v global.var_%d\n        pop.v.v global.var_%d\n" % ((e * 7 + k) % 1769, (e * 13 + k) % 1769))
            s += 1
        d.write("        exit.i\nend\n")
    d.write(main)
PY
"$wadkit" "$work/empty.wadkit" "$work/empty.win" >/dev/null
"$wadkit" "$work/big.wadkit" "$work/big.win" >/dev/null
rm -f "$work"/page*.png "$work"/sound*.wav
size=$(stat -c %s "$work/big.win")
emptySize=$(stat -c %s "$work/empty.win")

# The load's time in microseconds, as the program says it.
load() {
  local micros
  micros=$("$exe" -game "$1" -headless 2>&1 | sed -n 's/^Loading the data file took \([0-9]*\) us$/\1/p')
  [ -n "$micros" ] || { echo "driftglass did not load $1" >&2; exit 1; }
  echo "$micros"
}
# dd's own time for the copy, in microseconds.
copy() {
  dd if="$1" of=/dev/null bs=1M 2>&1 | sed -n 's/.* copied, \([0-9.e-]*\) s.*/\1/p' | awk '{ printf "%.0f\n", $1 * 1e6 }'
}

cat "$work/big.win" >/dev/null  # warm
extra=() whole=() dds=()
for ((round = 0; round < rounds; ++round)); do
  e=$(load "$work/empty.win")
  b=$(load "$work/big.win")
  extra+=($((b - e)))
  whole+=("$b")
  dds+=("$(copy "$work/big.win")")
done
x=$(printf '%s\n' "${extra[@]}" | median)
w=$(printf '%s\n' "${whole[@]}" | median)
r=$(printf '%s\n' "${dds[@]}" | median)
echo "load of $size bytes in us, beyond the empty game's: ${extra[*]}; whole: ${whole[*]}; dd: ${dds[*]}"
awk -v size="$size" -v small="$emptySize" -v x="$x" -v w="$w" -v r="$r" 'BEGIN {
  mb = size / 1048576
  printf "BENCH_ROW|data-file load through driftglass -headless, %.0f MiB, beyond an empty game'"'"'s load / dd|%.2f GB/s|dd %.2f GB/s|%.2f|1 GB/s (aim 2)\n",
    mb, (x > 0 ? (size - small) / (x * 1e3) : 0), size / (r * 1e3), (r > 0 ? x / r : 0)
  printf "BENCH_ROW|data-file load through driftglass -headless, %.0f MiB, the whole load / dd|%.2f GB/s|dd %.2f GB/s|%.2f|-\n",
    mb, size / (w * 1e3), size / (r * 1e3), (r > 0 ? w / r : 0) }'
