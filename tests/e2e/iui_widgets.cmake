# The immediate-mode UI library's widgets end to end, in the runner linked
# with the game's compiled code and a test program after it (runner/
# iui_runner.cpp), on input played back from a recording this test writes: a
# persistent host catches the error of a button called before its interface
# exists, then draws a button, a checkbox, a slider, two tabs and a text box
# each frame. The recording presses the button at frame 3 and lets go at frame
# 4 (one click), drags the slider's handle from the track's start to its
# middle over frames 5 to 8, and after the room change at frame 9 clicks the
# checkbox and presses the second tab; the host prints the click once, and at
# the end the checkbox's state, the slider's value (50), the tab selected and
# the text box's text, untouched.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${WADKIT} -I ${BUILD_DIR}/content -I ${CONTENT_DIR} ${DATA_DIR}/iui_widgets.wadkit
                        ${WORK}/iui_widgets.win
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wadkit iui_widgets failed (${rc}):\n${o}${e}")
endif()
# The button is at (10, 10), 60 by 20; the checkbox at (100, 10), 20 by 20;
# the slider's track from (50, 100), 200 long, its handle at the start; the
# second tab from (70, 150), 60 by 20.
set(frames ${WORK}/frames.bin)
execute_process(COMMAND ${BUILD_DIR}/tests/e2e_input_frames ${frames}
                        -@300,180 -@30,20 touch@30,20 -@30,20
                        touch@50,100 touch@100,100 touch@150,100 -@150,100
                        - touch@110,20 -@110,20 touch@100,160 -
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "e2e_input_frames failed (${rc})")
endif()
e2e_run(0 out env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen XDG_DATA_HOME=${WORK}/data
        ${BUILD_DIR}/tests/e2e_iui_runner -game ${WORK}/iui_widgets.win -playback ${frames})
e2e_expect_in_order("output" "${out}"
  "Game code: the compiled code linked into this executable"
  "> caught before iui_init: "
  "> clicked at frame 4"
  "> rm_after: clicks 1, checkbox 1, slider 50, tab 1, text abc"
  "###game_end###0")
string(REGEX MATCHALL "> clicked" clicks "${out}")
list(LENGTH clicks count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "the button was clicked ${count} times, not once:\n${out}")
endif()
e2e_expect_not("${out}" "ERROR" "not set before reading")
