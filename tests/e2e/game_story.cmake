# The dialogue room's objects, the character, the rolling text and the secret
# text in the runner linked with the game's compiled code and the story tester
# (runner/game_story_tester.cpp, in the game flow's program): the default
# game's own description with the tester placed in the start-up room, on the
# fixed clock, the game's tables beside the data file with the tester's small
# ones (data/game_story_tables). The tester prints the rooms' rolling texts,
# the decision by count (0, -1, 1 to 6, 40), the expressions and the "leave"
# line, the placeholders at 04:59, 05:00, 18:59 and 19:00 with the player's
# name from USERNAME, USER or neither (and one that holds markup), the timed,
# waiting and long lines with the button and the names, a line's colour and
# half-second delay and the speaker's bold name (the rich-text library's
# markup), the character's fades,
# the rolling text's timings, sound and circles and the secret text's cycle:
# data/game_story.expected, line for line. Three more runs each end the game
# with the error a bad table or rolling text raises: a table of five columns
# ("CSV Error."), a rolling text without lines (the modulo by 0) and one whose
# arrays are shorter than its count (the array bounds).
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/game_testers.cmake)
file(REMOVE_RECURSE ${WORK})

file(READ ${CONTENT_DIR}/driftglass.wadkit description)
string(REPLACE "include game_code.wadkit\n" "include game_code.wadkit\n${GAME_TESTER_CODE}" description "${description}")
string(REPLACE "include objects.wadkit\n" "include objects.wadkit
object obj_story_tester persistent visible=0 event=create,0,kvl_Object_obj_story_tester_Create_0 event=step,0,kvl_Object_obj_story_tester_Step_0 event=other,4,kvl_Object_obj_story_tester_Other_4
" description "${description}")
file(READ ${CONTENT_DIR}/rooms.wadkit rooms)
string(REPLACE "instance=0,0,objGameManager,100013" "instance=0,0,objGameManager,100013 instance=0,0,obj_story_tester,100014"
       rooms "${rooms}")
string(REPLACE "instances=100011,100012,100013\n" "instances=100011,100012,100013,100014\n" rooms "${rooms}")
if(NOT rooms MATCHES "obj_story_tester,100014" OR NOT rooms MATCHES "100013,100014\n")
  message(FATAL_ERROR "the start-up room of content/rooms.wadkit is not as this test expects")
endif()

file(MAKE_DIRECTORY ${WORK}/data)
file(WRITE ${WORK}/story.wadkit "${description}")
file(WRITE ${WORK}/rooms.wadkit "${rooms}")
execute_process(COMMAND ${WADKIT} -I ${BUILD_DIR}/content -I ${CONTENT_DIR} ${WORK}/story.wadkit ${WORK}/story.win
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wadkit failed (${rc}):\n${o}${e}")
endif()
file(GLOB tables ${DATA_DIR}/game_story_tables/*.csv)
file(COPY ${tables} DESTINATION ${WORK}/scripts)

e2e_game_flow_program(out ${WORK}/story.win ${WORK}/data)
file(WRITE ${WORK}/output.txt "${out}")
if(NOT out_RC EQUAL 0)
  message(FATAL_ERROR "the run ended with ${out_RC}:\n${out}")
endif()
e2e_expect_not("${out}" "ERROR in" "not set before reading")
e2e_expect_printed("${out}" ${DATA_DIR}/game_story.expected)

# The cases that end the game: the engine's error, never a crash.
foreach(case "five|CSV Error." "mod0|unable to mod by 0" "short|index out of bounds request 2 maximum size is 2")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 error)
  set(ENV{STORY_CASE} ${name})
  e2e_game_flow_program(bad ${WORK}/story.win ${WORK}/data)
  unset(ENV{STORY_CASE})
  file(WRITE ${WORK}/output_${name}.txt "${bad}")
  e2e_expect("${bad}" "> case ${name}" "${error}")
  e2e_expect_not("${bad}" "> the game goes on" "Segmentation" "Aborted")
  if(bad_RC EQUAL 0 OR bad_RC GREATER 127)
    message(FATAL_ERROR "case ${name}: the run ended with ${bad_RC}, not the game's error:\n${bad}")
  endif()
endforeach()
