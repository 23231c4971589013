#!/usr/bin/env bash
# Builds what running the game needs (driftglass and the default data file, no
# tests or benchmarks) and runs it: run.sh [driftglass options...]
# KORVANE_BUILD_DIR names the build folder (default build/).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${KORVANE_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh" --target driftglass "$dir"
args=("$@")
# "-headless" stops by itself after start-up: nothing to say about stopping.
case " ${args[*]:-} " in
  *" -headless "*) ;;
  *)
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
      echo "Press Ctrl+C to stop the game."
    else
      echo "Close the game's window, or press Ctrl+C here, to stop the game."
    fi
    ;;
esac
echo "Starting $dir/driftglass ${args[*]:-}"
exec "$dir/driftglass" "${args[@]}"
