# The rich-text library's start-up in driftglass. The default game logs the
# library's three lines once, in this order, and runs on to its own line;
# data files that include the program's code entries and the library's
# global scripts but lack the fallback font, or whose text shader did not
# compile, end at start-up with the library's message and exit code 1.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
set(content ${CMAKE_CURRENT_LIST_DIR}/../../content)

e2e_run_default_game(0 out -headless)
set(lines
  "VorozeraDX: Welcome to Vorozera Deluxe by the Driftglass team! This is version 9.3.5, 2024-12-13\n"
  "VorozeraDX: Verbose mode is off, set VOROZERA_VERBOSE to <true> to see more information\n"
  "VorozeraDX: Using handle_parse() where possible\n")
string(REPLACE ";" "" joined "${lines}")
string(FIND "${out}" "${joined}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the library's start-up lines are not there in order:\n${out}")
endif()
string(REGEX MATCHALL "VorozeraDX: " traces "${out}")
list(LENGTH traces count)
if(NOT count EQUAL 3)
  message(FATAL_ERROR "${count} trace lines, expected 3:\n${out}")
endif()
string(FIND "${out}" "Driftglass: starting" boot)
if(boot LESS at)
  message(FATAL_ERROR "the game's global script ran before the library's start-up:\n${out}")
endif()
e2e_expect_not("${out}" "Vorozera Deluxe 9.3.5:")

# vorozera_start(<fixture> <expected message>)
function(vorozera_start name message)
  file(MAKE_DIRECTORY ${WORK})
  execute_process(COMMAND ${WADKIT} -I ${BUILD_DIR}/content -I ${content} ${DATA_DIR}/${name}.wadkit
                          ${WORK}/${name}.win
    RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "wadkit ${name} failed (${rc}):\n${o}${e}")
  endif()
  e2e_run(1 out env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen ${EXE} -game ${WORK}/${name}.win)
  e2e_expect("${out}" "Game code: the compiled code linked into this executable" "Vorozera Deluxe 9.3.5: ${message}")
  e2e_expect_not("${out}" "VorozeraDX: Using handle_parse() where possible")
endfunction()

vorozera_start(vorozera_no_font "Fallback font was not found.")
vorozera_start(vorozera_bad_shader "Shader failed to compile.")
