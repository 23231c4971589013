# A script resizes the game's window on a real X server: driftglass runs under
# xvfb-run on a game whose room asks for a 400 x 300 window; the script reads
# the new size back after the display reset frames and ends the game, and the
# X server's window has that size.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
find_program(XVFB_RUN xvfb-run)
find_program(XWININFO xwininfo)
if(NOT XVFB_RUN OR NOT XWININFO)
  message(STATUS "SKIPPED: xvfb-run or xwininfo is not installed (scripts/setup.sh installs them)")
  return()
endif()
e2e_build_fixture(window_resize game)
file(REMOVE ${WORK}/info.txt ${WORK}/sample.txt)
file(WRITE ${WORK}/probe.sh "#!/bin/sh
export LSAN_OPTIONS=\"suppressions=${CMAKE_CURRENT_LIST_DIR}/third_party_leaks.supp\"
\"$1\" -game \"$2\" > \"$3/game.log\" 2>&1 &
pid=$!
# Samples the window until it shows the new size (kept in info.txt) or the
# game ends: a busy machine stretches the frames between start and the end.
while kill -0 $pid 2>/dev/null; do
  if xwininfo -name 'Resize Window' > \"$3/sample.txt\" 2>/dev/null && grep -q 'Width: 400' \"$3/sample.txt\"; then
    cp \"$3/sample.txt\" \"$3/info.txt\"
    break
  fi
  sleep 0.02
done
wait $pid
")
execute_process(COMMAND ${XVFB_RUN} -a -s "-screen 0 1024x768x24" sh ${WORK}/probe.sh ${EXE} ${game} ${WORK}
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
  message(FATAL_ERROR "the X server never showed the window at 400 wide; last sample:\n${last}")
endif()
file(READ ${WORK}/info.txt info)
e2e_expect("${info}" "Width: 400" "Height: 300")
