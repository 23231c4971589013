# Frames reach the screen: a game whose room clears the screen with
# draw_clear runs under xvfb-run, where a tool reads a pixel of the game's
# window until it finds the colour the game asked for, then closes the window:
# the game must end cleanly. The same game runs on the offscreen driver, where
# nothing can close it: it must still be running frames when stopped.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_build_fixture(frame_clear game)

# Started, the game must still be running frames a second after it entered the
# main loop (a loaded machine may take a while to get there).
file(WRITE ${WORK}/offscreen.sh "#!/bin/sh
env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen \"$1\" -game \"$2\" > \"$3/offscreen.log\" 2>&1 &
pid=$!
i=0
while [ $i -lt 600 ] && ! grep -q 'Entering main loop' \"$3/offscreen.log\"; do
  kill -0 $pid 2>/dev/null || exit 20
  sleep 0.1
  i=$((i+1))
done
sleep 1
kill -0 $pid 2>/dev/null || exit 21
kill -9 $pid
wait $pid 2>/dev/null
exit 0
")
# The last run's output goes first: the script's first look could come before
# the background game's redirection has emptied it.
file(REMOVE ${WORK}/offscreen.log)
execute_process(COMMAND sh ${WORK}/offscreen.sh ${EXE} ${game} ${WORK} RESULT_VARIABLE rc TIMEOUT 90)
file(READ ${WORK}/offscreen.log out)
set(err "")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "on the offscreen driver the game did not keep running (${rc}):\n${out}")
endif()
e2e_expect("${out}${err}" "> cleared" "Entering main loop")

find_program(XVFB_RUN xvfb-run)
set(tool ${BUILD_DIR}/tests/e2e_window_pixel)
if(NOT XVFB_RUN OR NOT EXISTS ${tool})
  message(STATUS "SKIPPED: xvfb-run or the X11 pixel tool is missing (scripts/setup.sh installs what they need)")
  return()
endif()
# The probe reads the window's centre until it shows the colour (for up to
# 90 s on a busy machine), closes the window and waits for the game to end.
# Closed, the game ends normally: in the sanitizer build the leak check then
# runs, and what the X11 driver's own libraries keep is not ours.
file(WRITE ${WORK}/probe.sh "#!/bin/sh
exe=$1; game=$2; work=$3; tool=$4
export LSAN_OPTIONS=\"suppressions=${CMAKE_CURRENT_LIST_DIR}/third_party_leaks.supp\"
. \"${CMAKE_CURRENT_LIST_DIR}/x11_ready.sh\"
\"$exe\" -game \"$game\" > \"$work/game.log\" 2>&1 &
pid=$!
. \"${CMAKE_CURRENT_LIST_DIR}/x11_probe.sh\"
near() { v=$(($1 - $2)); [ $v -lt 0 ] && v=$((0 - v)); [ $v -le 2 ]; }
cleared() { near $1 51 && near $2 153 && near $3 204; }
wait_pixel 'Frame Clear' cleared || { kill $pid 2>/dev/null; wait $pid; exit 10; }
\"$tool\" --close 'Frame Clear' || { kill $pid; wait $pid; exit 11; }
wait $pid
")
e2e_run_x11_probe(log "the window did not show 51 153 204, or the game did not end cleanly when closed")
e2e_expect("${log}" "> cleared" "###game_end###254")
