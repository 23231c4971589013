# driftglass finds data.win beside it and runs the default game: start-up,
# the data-format library's banner, the game's global script's line, the
# start-up room's first object loading the game's tables (scripts/ beside the
# data file), shutdown. The title room's drifters and captions are a test game
# of their own (tests/e2e/data/title_room.wadkit): the default game reads
# neither table. It runs from a folder outside the build: a relative name is
# looked for in the game's folder at its place relative to the current folder,
# so a current folder inside the game's folder (build/tests) would hide
# scripts/ from it.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
execute_process(COMMAND ${EXE} -headless WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR}
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EXE} -headless: exit code ${rc}\n${o}${e}")
endif()
e2e_expect("${o}${e}" "Plume: welcome to Plume, the data-format library, version 6.1.1 (2024-01-22)"
           "Driftglass: starting" "Run_Start" "CSV:con_boot.csv Loaded." "CSV:first_name.csv Loaded.")
e2e_expect_not("${o}${e}" "drifters.csv" "captions.csv")
