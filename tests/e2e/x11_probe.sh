# Sourced by the probes that run the game under xvfb-run. They set pid (the
# game's process), work (their folder) and tool (the X11 pixel tool) first.

# wait_for TEXT: until the game has printed TEXT into $work/game.log (90 s at
# most). Fails at once when the game has ended.
wait_for() {
  i=0
  while [ $i -lt 900 ]; do
    grep -q "$1" "$work/game.log" && return 0
    kill -0 $pid 2>/dev/null || return 1
    sleep 0.1
    i=$((i+1))
  done
  return 1
}

# fail TEXT CODE: says why, stops the game and ends the probe with CODE.
fail() { echo "$1"; kill $pid 2>/dev/null; wait $pid; exit $2; }

# wait_pixel TITLE TEST: reads the centre pixel of the window named TITLE every
# 0.1 s, for 90 s at most (a loaded machine is slow to show the first frames),
# until the shell function TEST accepts its red, green and blue. The last
# pixel read is kept in $work/pixel.txt for the failure message. Fails at once
# when the game has ended.
wait_pixel() {
  i=0
  while [ $i -lt 900 ]; do
    if rgb=$("$tool" "$1" 2>/dev/null); then
      echo "$rgb" > "$work/pixel.txt"
      # shellcheck disable=SC2086
      if $2 $rgb; then return 0; fi
    fi
    kill -0 $pid 2>/dev/null || return 1
    sleep 0.1
    i=$((i+1))
  done
  return 1
}
