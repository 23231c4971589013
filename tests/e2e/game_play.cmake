# Playing from level to level, in the runner linked with the game's compiled
# code and the play tester (runner/game_play_tester.cpp, in the game flow's
# program): the default game's own description, its rooms with the tester
# placed in the start-up room after the game manager, on the fixed clock
# with its own save area. The tester prints the tutorial scheduling table,
# the room map (title, caption, speed, music, autosave, the answer box's
# routes and an empty Enter in every room), the answer box's cases room by
# room, the anti route's punishment, the counts, two Enters on one route,
# the typed-text limits and the flash, and the secret room's way out:
# data/game_play.expected, line for line. The same description in debug
# mode runs the debug words and a broken save (data/game_play_debug.expected).
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/game_testers.cmake)
file(REMOVE_RECURSE ${WORK})

# The default description, with the tester's code entries after the game's
# (the game flow tester's three first, the tutorial tester's two, then the
# platform tester's seven: the testers share the program's table) and the
# tester's object after the game's.
file(READ ${CONTENT_DIR}/driftglass.wadkit description)
string(REPLACE "include game_code.wadkit\n" "include game_code.wadkit\n${GAME_TESTER_CODE}" description "${description}")
string(REPLACE "include objects.wadkit\n" "include objects.wadkit
object obj_play_tester persistent visible=0 event=create,0,kvl_Object_obj_play_tester_Create_0 event=step,0,kvl_Object_obj_play_tester_Step_0 event=other,4,kvl_Object_obj_play_tester_Other_4
" description "${description}")
file(READ ${CONTENT_DIR}/rooms.wadkit rooms)
string(REPLACE "instance=0,0,objGameManager,100013" "instance=0,0,objGameManager,100013 instance=0,0,obj_play_tester,100014"
       rooms "${rooms}")
string(REPLACE "instances=100011,100012,100013\n" "instances=100011,100012,100013,100014\n" rooms "${rooms}")
if(NOT rooms MATCHES "obj_play_tester,100014" OR NOT rooms MATCHES "100013,100014\n")
  message(FATAL_ERROR "the start-up room of content/rooms.wadkit is not as this test expects")
endif()

foreach(mode play debug)
  set(dir ${WORK}/${mode})
  file(MAKE_DIRECTORY ${dir}/data)
  set(text "${description}")
  if(mode STREQUAL "debug")
    string(REPLACE " quiet=1 " " quiet=0 " text "${text}")
  endif()
  file(WRITE ${dir}/play.wadkit "${text}")
  file(WRITE ${dir}/rooms.wadkit "${rooms}")
  execute_process(COMMAND ${WADKIT} -I ${BUILD_DIR}/content -I ${CONTENT_DIR} ${dir}/play.wadkit ${dir}/play.win
    RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "wadkit ${mode} failed (${rc}):\n${o}${e}")
  endif()
  e2e_game_flow_program(out ${dir}/play.win ${dir}/data)
  file(WRITE ${dir}/output.txt "${out}")
  if(NOT out_RC EQUAL 0)
    message(FATAL_ERROR "the ${mode} run ended with ${out_RC}:\n${out}")
  endif()
  e2e_expect_not("${out}" "ERROR in" "not set before reading")
  if(mode STREQUAL "play")
    # The answer box's guards say why a route does not run.
    e2e_expect("${out}" "Driftglass: the answer box has no room to go back to"
               "Driftglass: the answer box has no room to go on to")
    e2e_expect_printed("${out}" ${DATA_DIR}/game_play.expected)
  else()
    e2e_expect_printed("${out}" ${DATA_DIR}/game_play_debug.expected)
  endif()
endforeach()
