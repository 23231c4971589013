# The lighting library's shadows through the global methods its binders make,
# in the runner linked with the game's compiled code and a test program after
# it (runner/shadows_runner.cpp): tracing, culling and the light update as
# tables, shadow maps and a composite read back at probe points, then the
# light object and the renderer over nine frames. What its lines print must
# be data/lighting_shadows.expected, line for line.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${WADKIT} -I ${BUILD_DIR}/content -I ${CONTENT_DIR} ${DATA_DIR}/lighting_shadows.wadkit
                        ${WORK}/lighting_shadows.win
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wadkit lighting_shadows failed (${rc}):\n${o}${e}")
endif()
e2e_run(0 out env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen ${SHADOWS_RUNNER} -game ${WORK}/lighting_shadows.win)
e2e_expect("${out}" "Game code: the compiled code linked into this executable")
e2e_expect_not("${out}" "ERROR")
string(REPLACE ";" "@semicolon@" text "${out}")
string(REGEX MATCHALL "(^|\n)> [^\n]*" lines "${text}")
string(REPLACE "\n" "" lines "${lines}")
string(REPLACE ";" "\n" actual "${lines}")
string(REPLACE "@semicolon@" ";" actual "${actual}")
file(READ ${DATA_DIR}/lighting_shadows.expected expected)
string(STRIP "${expected}" expected)
string(STRIP "${actual}" actual)
if(NOT actual STREQUAL expected)
  file(WRITE ${WORK}/actual.txt "${actual}\n")
  file(WRITE ${WORK}/expected.txt "${expected}\n")
  execute_process(COMMAND diff ${WORK}/expected.txt ${WORK}/actual.txt OUTPUT_VARIABLE d)
  message(FATAL_ERROR "the program's lines differ from the expected ones:\n${d}\nrun output:\n${out}")
endif()
