# The wadkit README's tutorial game (tools/wadkit/examples/tutorial.wadkit),
# built by the wadkit CLI and run by driftglass as the README says: it prints
# where its ball starts and ends, ends by itself with exit code 0, and its
# last frame (the ball over the background layer's colour) is the golden
# image golden/tutorial.png. Its own lines alone (those that start with "> ")
# are what the README shows.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
set(example ${CMAKE_CURRENT_LIST_DIR}/../../tools/wadkit/examples/tutorial.wadkit)
set(actual ${WORK}/tutorial.png)
set(golden ${CMAKE_CURRENT_LIST_DIR}/golden/tutorial.png)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
e2e_run(0 built ${WADKIT} ${example} ${WORK}/tutorial.win)
e2e_run(0 out env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER XDG_DATA_HOME=${WORK}/data
        ${EXE} -game ${WORK}/tutorial.win -screenshot ${actual})
e2e_expect("${out}" "> the ball starts at 20, 60\n" "> the ball ends at 152, 80\n" "###game_end###0")
execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_compare ${actual} ${golden} 16 8
                RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the last frame differs from ${golden}:\n${o}${e}actual image: ${actual}\nrun output:\n${out}")
endif()

# What the README says the last of its commands prints.
file(READ ${CMAKE_CURRENT_LIST_DIR}/../../tools/wadkit/README.md readme)
string(REGEX MATCH "The last command prints:\n\n```text\n([^`]*)```" _ "${readme}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "the wadkit README no longer shows what the tutorial prints")
endif()
execute_process(COMMAND env -u DISPLAY -u WAYLAND_DISPLAY ${EXE} -game ${WORK}/tutorial.win
                COMMAND grep "^> " OUTPUT_VARIABLE own RESULT_VARIABLE rc TIMEOUT 60)
if(NOT own STREQUAL CMAKE_MATCH_1)
  message(FATAL_ERROR "the game's own lines (${rc}):\n${own}the README shows:\n${CMAKE_MATCH_1}")
endif()
