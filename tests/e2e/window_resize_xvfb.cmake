# A script resizes the game's window on a real X server: driftglass runs under
# xvfb-run on a game whose room asks for a 400 x 300 window; the script reads
# the new size back after the display reset frames, and the X server's window
# has that size. The game ends when the probe says it is done, so neither side
# waits a fixed time for the other.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
find_program(XVFB_RUN xvfb-run)
find_program(XWININFO xwininfo)
if(NOT XVFB_RUN OR NOT XWININFO)
  message(STATUS "SKIPPED: xvfb-run or xwininfo is not installed (scripts/setup.sh installs them)")
  return()
endif()
e2e_build_fixture(window_resize game)
file(REMOVE ${WORK}/info.txt ${WORK}/sample.txt ${WORK}/tree.txt ${WORK}/probe_done)
file(WRITE ${WORK}/probe.sh "#!/bin/sh
export LSAN_OPTIONS=\"suppressions=${CMAKE_CURRENT_LIST_DIR}/third_party_leaks.supp\"
. \"${CMAKE_CURRENT_LIST_DIR}/x11_ready.sh\"
\"$1\" -game \"$2\" > \"$3/game.log\" 2>&1 &
pid=$!
# Samples the window until it shows the new size (kept in info.txt), then
# tells the game to end by making probe_done beside the data file. A game that
# ended early or a window never resized stops the sampling; so does a bound
# of 80 seconds by the clock, well inside the run's limit however slowly a
# busy machine starts each sample, so that a broken resize fails with the
# last sample and the server's window list rather than the limit.
end=$(( $(date +%s) + 80 ))
while kill -0 $pid 2>/dev/null && [ $(date +%s) -lt $end ]; do
  if xwininfo -name 'Resize Window' > \"$3/sample.txt\" 2>&1 && grep -q 'Width: 400' \"$3/sample.txt\"; then
    cp \"$3/sample.txt\" \"$3/info.txt\"
    break
  fi
  sleep 0.02
done
[ -f \"$3/info.txt\" ] || xwininfo -root -tree > \"$3/tree.txt\" 2>&1
touch \"$3/probe_done\"
wait $pid
")
execute_process(COMMAND ${XVFB_RUN} ${E2E_XVFB_ARGS} sh ${WORK}/probe.sh ${EXE} ${game} ${WORK}
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 120)
file(READ ${WORK}/game.log log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the game did not end cleanly (${rc})\n${o}${e}\ngame output:\n${log}")
endif()
e2e_expect("${log}" "> start: window 320 x 200" "> frame 30: window 400 x 300" "###game_end###0")
if(NOT EXISTS ${WORK}/info.txt)
  set(last "")
  if(EXISTS ${WORK}/sample.txt)
    file(READ ${WORK}/sample.txt last)
  endif()
  set(tree "")
  if(EXISTS ${WORK}/tree.txt)
    file(READ ${WORK}/tree.txt tree)
  endif()
  message(FATAL_ERROR "the X server never showed the window at 400 wide; last sample:\n${last}\nthe server's windows:\n${tree}\ngame output:\n${log}")
endif()
file(READ ${WORK}/info.txt info)
e2e_expect("${info}" "Width: 400" "Height: 300")
