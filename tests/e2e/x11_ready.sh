# Sourced by the probes under xvfb-run before they start the game: waits until
# the server answers a client, 10 s at most, and keeps the game on the X11
# driver, so that a game that cannot reach the server fails at once and says
# so ("Failed to create mainwindow") instead of running on the offscreen
# driver, unseen, until the probe gives up.
x11_ready_tries=0
until timeout 5 xwininfo -root > /dev/null 2>&1 || [ $x11_ready_tries -ge 100 ]; do
  sleep 0.1
  x11_ready_tries=$((x11_ready_tries + 1))
done
export SDL_VIDEODRIVER=x11
