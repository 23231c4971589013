# The lighting drawn end to end: the game's obj_lighting_init,
# obj_light_renderer and one obj_light with one box caster over a grey room,
# in the runner linked with the game's compiled code and the test's events
# (runner/shadows_runner.cpp), with "-screenshot". The frame must match
# golden/lighting_wired.png within the golden-frame tolerance (the light
# bright round its place, the box's shadow black to its right, the box's
# outline yellow), and frames 10 to 20 make no surface and no vertex buffer:
# the light object keeps its buffer across its release at every Begin Step.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${WADKIT} -I ${BUILD_DIR}/content -I ${CONTENT_DIR} ${DATA_DIR}/lighting_wired.wadkit
                        ${WORK}/lighting_wired.win
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wadkit lighting_wired failed (${rc}):\n${o}${e}")
endif()
set(actual ${WORK}/lighting_wired.png)
set(golden ${CMAKE_CURRENT_LIST_DIR}/golden/lighting_wired.png)
file(REMOVE_RECURSE ${WORK}/data ${actual})
e2e_run(0 out env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen XDG_DATA_HOME=${WORK}/data
        ${SHADOWS_RUNNER} -game ${WORK}/lighting_wired.win -screenshot ${actual})
e2e_expect("${out}" "Game code: the compiled code linked into this executable" "> started"
           "> frames 10 to 20: 0 surfaces and 0 vertex buffers made" "> finish")
e2e_expect_not("${out}" "ERROR")
execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_compare ${actual} ${golden} 16 8
                RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the frame differs from ${golden}:\n${o}${e}actual image: ${actual}\nrun output:\n${out}")
endif()
