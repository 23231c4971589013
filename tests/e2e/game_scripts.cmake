# The game's script layer through the global methods its binders make, in the
# runner linked with the game's compiled code and a test program after it
# (runner/game_scripts_runner.cpp): the level table over every room slot, the
# reply record, the CSV reader's cases, a folder of three tables (included
# files of the data file) loaded as start-up loads them, the depth table and
# instance_create, then the signed map files (hmac_sha1 against RFC 2202 and
# Python's hmac, string_build, the round trips, a wrong key, a changed
# payload, a cut record, files that are not the cipher's, the buffers every
# path leaves) and the buffer cipher (its round trip and the records its
# decoding refuses). What its lines
# print must be data/game_scripts.expected, line for line; then a table that
# is not there raises the error that ends the game.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/data)

# The default game's room slots by name, the tester's room in slot 9.
e2e_game_rooms("room rm_tests instance=0,0,obj_tester,100001")

execute_process(COMMAND ${WADKIT} -I ${BUILD_DIR}/content -I ${CONTENT_DIR} -I ${WORK}
                        ${DATA_DIR}/game_scripts.wadkit ${WORK}/game_scripts.win
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wadkit game_scripts failed (${rc}):\n${o}${e}")
endif()
execute_process(COMMAND env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen XDG_DATA_HOME=${WORK}/data
                        GAME_SCRIPTS_DIR=${WORK} ${GAME_RUNNER} -game ${WORK}/game_scripts.win
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
set(out "${o}${e}")
file(WRITE ${WORK}/output.txt "${out}")
e2e_expect("${out}" "Game code: the compiled code linked into this executable"
  # One line for each table, and the caution of the case without a byte order mark.
  "CSV:first_name.csv Loaded." "CSV:con_gj.csv Loaded." "CSV:anti_001.csv Loaded."
  "CAUTION: csv_to_grid: case2.csv: CSV file might not be UTF-8 encoded (no BOM)"
  "CAUTION: csv_to_grid: case23.csv: a character cut by the end of the file is dropped"
  # The missing table raises the error that ends the game.
  "ERROR in action number 1" "CSV NOT EXISTS:missing.csv" "kvl_Script_get_csv_grid (line 3)")
e2e_expect_not("${out}" "> not reached")
e2e_expect_not("${out}" "notes.txt")

e2e_expect_printed("${out}" ${DATA_DIR}/game_scripts.expected)
