# The lighting library through the global methods its binders make, in the
# runner linked with the game's compiled code and a test program after it
# (runner/lighting_runner.cpp): what its lines print must be
# data/lighting_library.expected, line for line. Without the array
# copy-on-write option; lighting_library_cow.cmake runs the same with it.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

# lighting_run(<description> <expected text>): builds the description (it
# includes game_code.wadkit from the build's content folder), runs it for a
# frame on SDL's offscreen driver and compares its "> " lines.
function(lighting_run name expected)
  file(MAKE_DIRECTORY ${WORK})
  execute_process(COMMAND ${WADKIT} -I ${BUILD_DIR}/content ${DATA_DIR}/${name}.wadkit ${WORK}/${name}.win
    RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "wadkit ${name} failed (${rc}):\n${o}${e}")
  endif()
  e2e_run(0 out env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen ${LIGHTING_RUNNER} -game ${WORK}/${name}.win)
  e2e_expect("${out}" "Game code: the compiled code linked into this executable")
  e2e_expect_not("${out}" "ERROR")
  # ";" would split the list of lines: it travels as a placeholder.
  string(REPLACE ";" "@semicolon@" text "${out}")
  string(REGEX MATCHALL "(^|\n)> [^\n]*" lines "${text}")
  string(REPLACE "\n" "" lines "${lines}")
  string(REPLACE ";" "\n" actual "${lines}")
  string(REPLACE "@semicolon@" ";" actual "${actual}")
  string(STRIP "${expected}" expected)
  string(STRIP "${actual}" actual)
  if(NOT actual STREQUAL expected)
    file(WRITE ${WORK}/actual.txt "${actual}\n")
    file(WRITE ${WORK}/expected.txt "${expected}\n")
    execute_process(COMMAND diff ${WORK}/expected.txt ${WORK}/actual.txt OUTPUT_VARIABLE d)
    message(FATAL_ERROR "the program's lines differ from the expected ones:\n${d}\nrun output:\n${out}")
  endif()
endfunction()

if(NOT DEFINED LIGHTING_VARIANT)
  file(READ ${DATA_DIR}/lighting_library.expected expected)
  lighting_run(lighting_library "${expected}")
endif()
