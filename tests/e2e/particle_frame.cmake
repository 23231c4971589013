# One frame of a room whose asset layer holds a particle element of a
# particle system asset, drawn end to end and compared with a checked-in
# golden image (golden/particle_frame.png, 64 x 64): the asset's burst
# emitters burst as the room starts, emitter 0 of the system from the asset's
# last emitter, one additive particle among normal ones, and an embedded
# "pt_shape_*" image in place of a built-in shape
# (data/particle_frame.wadkit says what is where). A small tolerance absorbs
# rasteriser differences at edges.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_build_fixture(particle_frame game)
set(actual ${WORK}/particle_frame.png)
set(golden ${CMAKE_CURRENT_LIST_DIR}/golden/particle_frame.png)
file(REMOVE_RECURSE ${WORK}/data ${actual})
e2e_run(0 out env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen XDG_DATA_HOME=${WORK}/data
        ${EXE} -game ${game} -screenshot ${actual})
e2e_expect("${out}" "> started" "> finish")
execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_compare ${actual} ${golden} 16 8
                RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the frame differs from ${golden}:\n${o}${e}actual image: ${actual}\nrun output:\n${out}")
endif()
