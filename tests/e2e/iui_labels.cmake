# The immediate-mode UI library end to end, in the runner linked with the
# game's compiled code and a test program after it (runner/iui_runner.cpp;
# driftglass's own code never calls the library): a persistent host object
# starts its interface, prints the ids and shown texts of three labels and the
# error of a vertex batch begun before its buffer, and draws a panel of labels
# with alignment and the library's style, and a vertex batch, in its Draw GUI
# event. After the room change its ids are still its own, and a label first
# seen in the first room keeps its id in the second. The last frame must
# match the golden frame within the golden-frame tolerance.
# After a deliberate change of the picture, look at ${WORK}/shot.png and copy
# it over tests/e2e/golden/iui_labels.png.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${WADKIT} -I ${BUILD_DIR}/content -I ${CONTENT_DIR} ${DATA_DIR}/iui_labels.wadkit
                        ${WORK}/iui_labels.win
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wadkit iui_labels failed (${rc}):\n${o}${e}")
endif()
e2e_run(0 out env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen XDG_DATA_HOME=${WORK}/data
        ${BUILD_DIR}/tests/e2e_iui_runner -game ${WORK}/iui_labels.win -screenshot ${WORK}/shot.png)
e2e_expect_in_order("output" "${out}"
  "Game code: the compiled code linked into this executable"
  "> start ids: OK 0, OK##2 1, Open###btn 2"
  "> start labels: \"OK\", \"OK\", \"Open\""
  "> caught: I32 argument is unset"
  "> rm_first ids: OK 0, OK##2 1, Open###btn 2"
  "> rm_first: Fresh 3"
  "> rm_second ids: OK 0, OK##2 1, Open###btn 2"
  "> rm_second labels: \"OK\", \"OK\", \"Open\""
  "> rm_second: Fresh 3"
  "###game_end###0")
e2e_expect_not("${out}" "ERROR" "not set before reading")
set(golden ${CMAKE_CURRENT_LIST_DIR}/golden/iui_labels.png)
execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_compare ${WORK}/shot.png ${golden} 16 8
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the frame ${WORK}/shot.png differs from ${golden}:\n${o}${e}\nrun output:\n${out}")
endif()
