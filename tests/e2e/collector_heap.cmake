# A game that keeps 20 000 structs and makes 1 020 a frame (20 of them
# replacing kept ones) for 600 frames on the real main loop (no -headless:
# the collector's automatic step ends every frame, its thread freeing): what
# is left in the collector's table then stays within 1.5 times what a full
# collection finds reachable.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_build_fixture(collector_heap game)
e2e_run(0 out ${RUNNER} -game ${game})
e2e_expect("${out}" "###game_end###0")
string(REGEX MATCH "collector: ([0-9]+) objects in the table after 600 frames \\(([0-9]+) young and ([0-9]+) old collections\\), ([0-9]+) reachable" line "${out}")
if(NOT line)
  message(FATAL_ERROR "no collector line in the output:\n${out}")
endif()
set(left ${CMAKE_MATCH_1})
set(young ${CMAKE_MATCH_2})
set(reachable ${CMAKE_MATCH_4})
message(STATUS "${line}")
if(reachable LESS 20000)
  message(FATAL_ERROR "fewer objects reachable than the game keeps: ${line}")
endif()
if(young LESS 100)
  message(FATAL_ERROR "the automatic steps ran too few young collections: ${line}")
endif()
math(EXPR limit "${reachable} * 3 / 2")
if(left GREATER limit)
  message(FATAL_ERROR "the collector left more than 1.5 times the reachable set: ${line}")
endif()
