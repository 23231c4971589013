# The real game on input it did not make, on the fixed clock, each run with
# its own save area:
# - a data file built without one of the game's included tables ends its
#   start-up with the game's own "CSV NOT EXISTS:" error, from the first call
#   that asks for that table (the creator's name at the start-up object's
#   Create, the boot lines at its alarm), without a crash and without a
#   frame of play: the error is reported once, with the call that asked,
#   and the run ends with exit code 1, as after any fatal error;
# - a save file of the earlier default game, the title room of the drifters,
#   which kept none of the game's members, takes the broken-save path: no
#   boot line, room 24, whose autosave writes the defaults over it.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/game_common.cmake)
set(save_name Congrat_this_is_your_save_file_and_you_can_delete_it_right_now)

# One data file a table: the default game's description with that table's
# included_file line left out of the tables' list.
file(READ ${CONTENT_DIR}/tables.wadkit tables)
foreach(table first_name con_boot)
  set(dir ${WORK}/without_${table})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  string(REGEX REPLACE "included_file scripts/${table}\\.csv file=scripts/${table}\\.csv\n" "" cut "${tables}")
  if(cut STREQUAL tables)
    message(FATAL_ERROR "content/tables.wadkit has no line for scripts/${table}.csv")
  endif()
  # The files the list names are content/'s, wherever the copy is.
  string(REPLACE " file=" " file=${CONTENT_DIR}/" cut "${cut}")
  file(WRITE ${dir}/tables.wadkit "${cut}")
  file(COPY ${CONTENT_DIR}/driftglass.wadkit DESTINATION ${dir})
  execute_process(COMMAND ${WADKIT} -I ${BUILD_DIR}/content -I ${CONTENT_DIR} ${dir}/driftglass.wadkit
                          ${dir}/game.win
    RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "wadkit without ${table} failed (${rc}):\n${o}${e}")
  endif()
  if(EXISTS ${dir}/scripts/${table}.csv OR NOT EXISTS ${dir}/scripts/con_gj.csv)
    message(FATAL_ERROR "the data file without ${table} has the wrong tables beside it")
  endif()
  game_run(missing_${table} GAME ${dir}/game.win FRAMES 600 EXIT 1)
  set(out "${missing_${table}_STDOUT}${missing_${table}_STDERR}")
  e2e_expect("${out}" "CSV NOT EXISTS:${table}.csv" "kvl_Script_get_csv_grid")
  string(REGEX MATCHALL "CSV NOT EXISTS:" reports "${out}")
  list(LENGTH reports count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "without ${table}: the missing table reported ${count} times:\n${out}")
  endif()
  e2e_expect_not("${out}" "Segmentation" "Aborted" "Driftglass: rTutorialFirst")
endforeach()

# The earlier default game's save: an object without any member of this one.
game_put_file(earlier ${save_name} "{\"title\":\"Driftglass\",\"drifters\":8,\"captions\":3}")
game_run(earlier FRAMES 60 KEEP_DATA)
e2e_expect("${earlier_STDOUT}" "Console: Initialization..." "Driftglass: rSecret shows its text")
e2e_expect_not("${earlier_STDOUT}" "Save file loaded." "DRIFTGLASS TERMINAL")
game_save_text(earlier ${save_name} saved)
string(JSON room ERROR_VARIABLE bad GET "${saved}" room)
string(JSON version ERROR_VARIABLE bad_version GET "${saved}" Version)
if(bad OR bad_version OR NOT room STREQUAL "@ref room(rSecret)" OR NOT version STREQUAL "v1.3")
  message(FATAL_ERROR "after the earlier game's save room 24 did not save the defaults:\n${saved}")
endif()
