# The title room's test game (started there: e2e_title_game) reads its
# title from title.json beside its data file through the data-format
# library's JSON reader. With another title.json the
# frame shows that title in that colour (golden image, two frames in: Escape
# on the second); with a broken one the reader's error escapes the host's
# Create event uncaught, is logged, and the run ends with exit code 1.
# After a deliberate change of the picture, look at ${WORK}/shot.png and copy
# it over tests/e2e/golden/plume_title.png.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
e2e_title_game()
execute_process(COMMAND ${WADKIT} -I ${WORK} -I ${DATA_DIR}/../../../content -I ${BUILD_DIR}/content
                        ${DATA_DIR}/plume_title.wadkit ${WORK}/plume_title.win
                RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wadkit plume_title failed (${rc}):\n${o}${e}")
endif()
set(frames ${WORK}/escape.bin)
execute_process(COMMAND ${BUILD_DIR}/tests/e2e_input_frames ${frames} - escape RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "e2e_input_frames failed (${rc})")
endif()
set(run env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen XDG_DATA_HOME=${WORK}/data
        ${EXE} -game ${WORK}/plume_title.win)

# Another title in another colour (0x3399FF as the runtime's BGR: orange).
file(WRITE ${WORK}/title.json "{\"text\": \"Glasswake\", \"colour\": 3381759}\n")
e2e_run(0 out ${run} -playback ${frames} -screenshot ${WORK}/shot.png)
e2e_expect("${out}" "Plume: welcome to Plume" "###game_end###0")
set(golden ${CMAKE_CURRENT_LIST_DIR}/golden/plume_title.png)
execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_compare ${WORK}/shot.png ${golden} 6 64
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the frame ${WORK}/shot.png differs from ${golden} (${rc}):\n${o}${e}")
endif()

# A title.json the reader refuses.
file(WRITE ${WORK}/title.json "{\"text\" \"Driftglass\"}\n")
e2e_run(1 out ${run} -playback ${frames})
e2e_expect("${out}" "Found \", was expecting colon")
e2e_expect_not("${out}" "###game_end###0")
