#!/usr/bin/env bash
# Builds everything and runs the game on its default data file.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh" "$root/build"
args=("$@")
# "-headless" stops by itself after start-up: nothing to say about stopping.
stop=""
case " ${args[*]:-} " in *" -headless "*) ;; *) stop=1 ;; esac
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: running on SDL's offscreen video driver.${stop:+ Press Ctrl+C to stop the game.}"
  export SDL_VIDEODRIVER=offscreen
elif [ -n "$stop" ]; then
  echo "Close the game's window (or press Ctrl+C here) to stop the game."
fi
exec "$root/build/driftglass" "${args[@]}"
