# One frame of a room drawn end to end and compared with a checked-in golden
# image (golden/golden_frame.png, 64 x 64): a background colour, a tilemap with
# mirrored, flipped and turned cells, two sprite-drawn instances and wrapped
# text clipped to its frame (data/golden_frame.wadkit says what is where).
# "-screenshot" saves the frame last presented; a small tolerance absorbs
# rasteriser differences at edges.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_build_fixture(golden_frame game)
set(actual ${WORK}/golden_frame.png)
set(golden ${CMAKE_CURRENT_LIST_DIR}/golden/golden_frame.png)
file(REMOVE_RECURSE ${WORK}/data ${actual})
e2e_run(0 out env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen XDG_DATA_HOME=${WORK}/data
        ${EXE} -game ${game} -screenshot ${actual})
e2e_expect("${out}" "> started" "> finish")
execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_compare ${actual} ${golden} 16 8
                RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the frame differs from ${golden}:\n${o}${e}actual image: ${actual}\nrun output:\n${out}")
endif()
