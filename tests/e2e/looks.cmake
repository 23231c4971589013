# The screen looks through the global methods their binders make and the
# objects' own events, in the runner linked with the game's compiled code and
# a test program after it (runner/looks_runner.cpp), on the recording graphics
# device and with the test's own clock in a time zone two hours ahead of UTC:
# what its lines print must be data/looks.expected, line for line.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${WADKIT} -I ${BUILD_DIR}/content ${DATA_DIR}/looks.wadkit ${WORK}/looks.win
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wadkit looks failed (${rc}):\n${o}${e}")
endif()
e2e_run(0 out env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen TZ=XXX-2
        ${LOOKS_RUNNER} --record -game ${WORK}/looks.win)
e2e_expect("${out}" "Game code: the compiled code linked into this executable")
e2e_expect_not("${out}" "ERROR" "not set before reading")
string(REPLACE ";" "@semicolon@" text "${out}")
string(REGEX MATCHALL "(^|\n)> [^\n]*" lines "${text}")
string(REPLACE "\n" "" lines "${lines}")
string(REPLACE ";" "\n" actual "${lines}")
string(REPLACE "@semicolon@" ";" actual "${actual}")
file(READ ${DATA_DIR}/looks.expected expected)
string(STRIP "${expected}" expected)
string(STRIP "${actual}" actual)
if(NOT actual STREQUAL expected)
  file(WRITE ${WORK}/actual.txt "${actual}\n")
  file(WRITE ${WORK}/expected.txt "${expected}\n")
  execute_process(COMMAND diff ${WORK}/expected.txt ${WORK}/actual.txt OUTPUT_VARIABLE d)
  message(FATAL_ERROR "the program's lines differ from the expected ones:\n${d}\nrun output:\n${out}")
endif()
