# The start-up object's scripts, the console and the save file through the
# global methods their binders make, in the runner linked with the game's
# compiled code and a test program after it (runner/game_flow_runner.cpp),
# on the fixed clock with its own save area: the utilities as tables with
# fixed seeds, the music change and the safe deactivation, the whole-file
# write, the console switches as tables of modes and of (show, setting), the
# save file's round trip, its other versions and its broken files, then over
# frames and rooms a console table of bad rows, typed lines refused, a table
# of every command (its "@goto" leads to the test's room), and a level change
# each way through the console. What its lines print must be
# data/game_flow.expected, line for line; then a console table that is not
# there raises the error that ends the game.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/data)

# The default game's room slots by name, the tester's start-up room in slot 9
# (the console first, so the tester finds it) and its own room after them.
e2e_game_rooms("room rInit instance=0,0,objConsole,100001 instance=0,0,obj_tester,100002" "room rm_level")

execute_process(COMMAND ${WADKIT} -I ${BUILD_DIR}/content -I ${CONTENT_DIR} -I ${WORK}
                        ${DATA_DIR}/game_flow.wadkit ${WORK}/game_flow.win
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wadkit game_flow failed (${rc}):\n${o}${e}")
endif()
e2e_game_flow_program(out ${WORK}/game_flow.win ${WORK}/data)
file(WRITE ${WORK}/output.txt "${out}")
e2e_expect("${out}" "Game code: the compiled code linked into this executable"
  # The debug output's lines of the saves and loads.
  "Game Saving..." "Old save file version detected." "objConsole not exists"
  # The missing table raises the error that ends the game.
  "ERROR in action number 1" "CSV NOT EXISTS:missing.csv" "kvl_Script_get_csv_grid (line 3)")
e2e_expect_not("${out}" "> not reached")

e2e_expect_printed("${out}" ${DATA_DIR}/game_flow.expected)
