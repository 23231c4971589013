# The game's window on a real X server: driftglass runs under xvfb-run on a
# data file whose header asks for a 320 x 200 window; the window must be mapped
# at that size. Ended by a kill after it was found (or when the wait runs out).
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
find_program(XVFB_RUN xvfb-run)
find_program(XWININFO xwininfo)
if(NOT XVFB_RUN OR NOT XWININFO)
  message(STATUS "SKIPPED: xvfb-run or xwininfo is not installed (scripts/setup.sh installs them)")
  return()
endif()
set(dir ${BUILD_DIR}/e2e_window_xvfb)
file(REMOVE_RECURSE ${dir})
file(MAKE_DIRECTORY ${dir})
file(WRITE ${dir}/game.wadkit "header version=17 project=\"xvfb\" display=\"Xvfb Window\" width=320 height=200 speed=30 rooms=0\nroom rm_first width=320 height=200 speed=30\nstrings\n")
execute_process(COMMAND ${BUILD_DIR}/tools/wadkit/wadkit ${dir}/game.wadkit ${dir}/game.win
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wadkit failed (${rc}):\n${out}${err}")
endif()
# The probe looks for the window for up to 90 s (a sanitizer build on a busy
# machine takes that long to start), then ends the game.
file(WRITE ${dir}/probe.sh "#!/bin/sh
. \"${CMAKE_CURRENT_LIST_DIR}/x11_ready.sh\"
\"$1\" -game \"$2\" > \"$3/game.log\" 2>&1 &
pid=$!
found=1
i=0
while [ $i -lt 360 ]; do
  info=$(xwininfo -name 'Xvfb Window' 2>/dev/null)
  if echo \"$info\" | grep -q 'Map State: IsViewable' && echo \"$info\" | grep -q 'Width: 320' && echo \"$info\" | grep -q 'Height: 200'; then found=0; break; fi
  kill -0 $pid 2>/dev/null || break
  sleep 0.25
  i=$((i+1))
done
xwininfo -root -tree > \"$3/tree.txt\" 2>&1
kill $pid 2>/dev/null
wait $pid 2>/dev/null
exit $found
")
execute_process(COMMAND ${XVFB_RUN} ${E2E_XVFB_ARGS} sh ${dir}/probe.sh ${EXE} ${dir}/game.win ${dir}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 240)
if(NOT rc EQUAL 0)
  file(READ ${dir}/tree.txt tree)
  file(READ ${dir}/game.log log)
  message(FATAL_ERROR "no mapped 320x200 window named \"Xvfb Window\" (${rc})\n${out}${err}\nwindows:\n${tree}\ngame output:\n${log}")
endif()
