#!/usr/bin/env bash
# Builds everything and runs the game on its default data file.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh" "$root/build"
args=("$@")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: running on SDL's offscreen video driver."
  export SDL_VIDEODRIVER=offscreen
fi
exec "$root/build/driftglass" "${args[@]}"
