# The hint overlay, in the runner linked with the game's compiled code and
# the hint tester (runner/game_hint_tester.cpp, in the game flow's program):
# the default game's own description with the tester placed in the start-up
# room, on the fixed clock. The tester makes an answer box and hint
# instances, types "tips" with Enter, and prints the groups Enter pages
# through (texts in groups 0 and 2: three displays, the middle one empty)
# with what the texts' layer holds, the fade out keeping the last group, the
# 128 x 64 hole of a box at scale 2 x 1 (alpha probes inside and outside),
# a text's place on a GUI twice the view, the picture a post-image object
# hands over being the one blurred, and the texts thrown by hint instances
# whose group is unset (caught, then once more where nothing catches it:
# the game ends), and the hint card drawn in the room (a white square
# with its first line in black and the glyphs of its Chinese line):
# data/game_hint.expected, line for line.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/game_testers.cmake)
file(REMOVE_RECURSE ${WORK})

file(READ ${CONTENT_DIR}/driftglass.wadkit description)
string(REPLACE "include game_code.wadkit\n" "include game_code.wadkit\n${GAME_TESTER_CODE}" description "${description}")
string(REPLACE "include objects.wadkit\n" "include objects.wadkit
object obj_hint_tester persistent visible=1 event=create,0,kvl_Object_obj_hint_tester_Create_0 event=step,2,kvl_Object_obj_hint_tester_Step_2 event=draw,74,kvl_Object_obj_hint_tester_Draw_74
" description "${description}")
file(READ ${CONTENT_DIR}/rooms.wadkit rooms)
string(REPLACE "instance=0,0,objGameManager,100013" "instance=0,0,objGameManager,100013 instance=0,0,obj_hint_tester,100014"
       rooms "${rooms}")
string(REPLACE "instances=100011,100012,100013\n" "instances=100011,100012,100013,100014\n" rooms "${rooms}")
if(NOT rooms MATCHES "obj_hint_tester,100014" OR NOT rooms MATCHES "100013,100014\n")
  message(FATAL_ERROR "the start-up room of content/rooms.wadkit is not as this test expects")
endif()

file(MAKE_DIRECTORY ${WORK}/data)
file(WRITE ${WORK}/hint.wadkit "${description}")
file(WRITE ${WORK}/rooms.wadkit "${rooms}")
execute_process(COMMAND ${WADKIT} -I ${BUILD_DIR}/content -I ${CONTENT_DIR} ${WORK}/hint.wadkit ${WORK}/hint.win
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wadkit failed (${rc}):\n${o}${e}")
endif()
e2e_game_flow_program(out ${WORK}/hint.win ${WORK}/data)
file(WRITE ${WORK}/output.txt "${out}")
if(NOT out_RC EQUAL 0)
  message(FATAL_ERROR "the run ended with ${out_RC}:\n${out}")
endif()
e2e_expect_not("${out}" "ERROR in" "not set before reading")
e2e_expect_printed("${out}" ${DATA_DIR}/game_hint.expected)

# Nothing catches it: the unhandled exception's report, and the run ends.
set(ENV{HINT_TEST_UNSET} 1)
e2e_game_flow_program(unset ${WORK}/hint.win ${WORK}/data)
unset(ENV{HINT_TEST_UNSET})
file(WRITE ${WORK}/unset.txt "${unset}")
if(unset_RC EQUAL 0)
  message(FATAL_ERROR "an unset group did not end the game:\n${unset}")
endif()
e2e_expect("${unset}" "Group isnt set")
e2e_expect_not("${unset}" "> still running")

