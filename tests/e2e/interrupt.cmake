# Asked to stop by the system (SIGTERM here; Ctrl+C's SIGINT is handled the
# same), the running default game ends as closing its window does: it logs
# the window's game end, shuts down with exit code 0 and saves the frame
# "-screenshot" asked for. The signal is sent once the first room has started.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(MAKE_DIRECTORY ${WORK})
file(REMOVE ${WORK}/shot.png ${WORK}/run.log)
# It runs from outside the build folder, where the game finds its own files.
set(script [=[
cd "$RUN_IN" || exit 91
"$@" > "$LOG" 2>&1 &
pid=$!
n=0
until grep -q "Entering main loop" "$LOG"; do
  n=$((n + 1))
  if [ $n -gt 600 ] || ! kill -0 $pid 2>/dev/null; then kill -KILL $pid 2>/dev/null; echo "the game never started"; exit 90; fi
  sleep 0.1
done
sleep 0.5
kill -TERM $pid
wait $pid
]=])
file(WRITE ${WORK}/stop.sh "${script}")
e2e_run(0 out env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen XDG_DATA_HOME=${WORK}/data
        LOG=${WORK}/run.log RUN_IN=${CMAKE_CURRENT_LIST_DIR} sh ${WORK}/stop.sh ${EXE} -screenshot ${WORK}/shot.png)
file(READ ${WORK}/run.log log)
e2e_expect("${log}" "Driftglass: starting" "###game_end###254")
execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_pixel ${WORK}/shot.png 0 0 RESULT_VARIABLE rc OUTPUT_VARIABLE o)
if(NOT rc EQUAL 0 OR NOT o MATCHES "^800 608 ")
  message(FATAL_ERROR "no frame of the default game saved in ${WORK}/shot.png (${rc}): ${o}\n${log}")
endif()
