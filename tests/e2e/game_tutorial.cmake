# The tutorial object, in the runner linked with the game's compiled code and
# the tutorial tester (runner/game_tutorial_tester.cpp, in the game flow's
# program): the default game's own description with the tester placed in
# the start-up room, on the fixed clock. The tester writes small tutorial
# files beside the data file and prints the pages init builds, the special
# form under a fixed seed, the bad files and what they raise, num_to_roman,
# and when each page of a stepped tutorial appears, shows and turns with
# Enter, the wheel, the console switch, a pause, the developer form and a
# start delay, and what a page draws (pixels of the application surface: the
# entries fading in one a second, the 200-pixel panel, the overlay halving
# it): data/game_tutorial.expected, line for line.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/game_testers.cmake)
file(REMOVE_RECURSE ${WORK})

file(READ ${CONTENT_DIR}/driftglass.wadkit description)
string(REPLACE "include game_code.wadkit\n" "include game_code.wadkit\n${GAME_TESTER_CODE}" description "${description}")
string(REPLACE "include objects.wadkit\n" "include objects.wadkit
object obj_tutorial_tester persistent visible=0 event=create,0,kvl_Object_obj_tutorial_tester_Create_0 event=step,0,kvl_Object_obj_tutorial_tester_Step_0
" description "${description}")
file(READ ${CONTENT_DIR}/rooms.wadkit rooms)
string(REPLACE "instance=0,0,objGameManager,100013" "instance=0,0,objGameManager,100013 instance=0,0,obj_tutorial_tester,100014"
       rooms "${rooms}")
string(REPLACE "instances=100011,100012,100013\n" "instances=100011,100012,100013,100014\n" rooms "${rooms}")
if(NOT rooms MATCHES "obj_tutorial_tester,100014" OR NOT rooms MATCHES "100013,100014\n")
  message(FATAL_ERROR "the start-up room of content/rooms.wadkit is not as this test expects")
endif()

file(MAKE_DIRECTORY ${WORK}/data ${WORK}/tutorial)
file(WRITE ${WORK}/tutorial.wadkit "${description}")
file(WRITE ${WORK}/rooms.wadkit "${rooms}")
execute_process(COMMAND ${WADKIT} -I ${BUILD_DIR}/content -I ${CONTENT_DIR} ${WORK}/tutorial.wadkit ${WORK}/tutorial.win
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wadkit failed (${rc}):\n${o}${e}")
endif()
set(ENV{TUTORIAL_TEST_DIR} ${WORK})
e2e_game_flow_program(out ${WORK}/tutorial.win ${WORK}/data)
file(WRITE ${WORK}/output.txt "${out}")
if(NOT out_RC EQUAL 0)
  message(FATAL_ERROR "the run ended with ${out_RC}:\n${out}")
endif()
e2e_expect_not("${out}" "ERROR in" "not set before reading")
e2e_expect("${out}" "Driftglass: tutorial tutorial/empty.csv has no rows; it ends at once")
e2e_expect_printed("${out}" ${DATA_DIR}/game_tutorial.expected)
