# The debug overlay in the frame the runner presents, on the offscreen driver:
# "-debug" shows the overlay with the frame-time window collapsed; the
# program makes a view with a slider bound to global.speed and opens the
# console, then goes to its second room, where the game's last frame is
# saved. The frame is probed at a few places (the menu bar's grey, the
# collapsed frame-time window's title darker than the room, the room where
# no window lies), never compared whole. A played-back drag of the slider's
# grab to its right end makes the program print the new value, 10.
# "-debug" counts only while no data file is known, and the build folder
# has one beside the executable: the run uses a link to the executable in a
# folder of its own.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_build_fixture(overlay_wired game)
set(probe ${BUILD_DIR}/tests/e2e_png_pixel)
file(REMOVE_RECURSE ${WORK}/bin ${WORK}/data)
file(MAKE_DIRECTORY ${WORK}/bin)
file(CREATE_LINK ${EXE} ${WORK}/bin/driftglass COPY_ON_ERROR)

# The pixel's red, green and blue.
function(rgb file x y out)
  execute_process(COMMAND ${probe} ${file} ${x} ${y} RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  string(STRIP "${o}" o)
  string(REPLACE " " ";" words "${o}")
  list(LENGTH words n)
  if(NOT rc EQUAL 0 OR NOT n EQUAL 6)
    message(FATAL_ERROR "${file} at ${x},${y}: \"${o}\" (${rc})\n${e}")
  endif()
  list(SUBLIST words 2 3 colour)
  set(${out} ${colour} PARENT_SCOPE)
endfunction()
# Each channel within `tolerance` of the expected one.
function(expect_near file x y r g b tolerance)
  rgb(${file} ${x} ${y} got)
  foreach(i 0 1 2)
    list(GET got ${i} have)
    list(GET ARGV ${i} unused)
    math(EXPR index "${i} + 3")
    list(GET ARGV ${index} want)
    math(EXPR d "${have} - ${want}")
    if(d LESS -${tolerance} OR d GREATER ${tolerance})
      message(FATAL_ERROR "${file} at ${x},${y}: ${got}, expected about ${r} ${g} ${b}\nrun output:\n${out}")
    endif()
  endforeach()
endfunction()
# Every channel below the room's half: a window's dark frame over the room.
function(expect_dark file x y)
  rgb(${file} ${x} ${y} got)
  list(GET got 2 blue)
  if(NOT blue LESS 64)
    message(FATAL_ERROR "${file} at ${x},${y}: ${got}, expected a dark window over the room\nrun output:\n${out}")
  endif()
endfunction()

set(run env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen XDG_DATA_HOME=${WORK}/data ${WORK}/bin/driftglass)

# Still: the slider keeps its value.
e2e_run(0 out ${run} -debug -game ${game} -screenshot ${WORK}/still.png)
e2e_expect("${out}" "> started" "> second room" "> speed 3")
e2e_expect_not("${out}" "ERROR")
foreach(x 3 240 470)
  expect_near(${WORK}/still.png ${x} 3 36 36 36 6)  # the main menu bar
endforeach()
expect_dark(${WORK}/still.png 150 66)      # the frame-time window's title bar, collapsed
expect_dark(${WORK}/still.png 300 150)     # the view
expect_near(${WORK}/still.png 5 195 32 64 128 2)    # the room, left of every window

# Dragged: press on the slider, move to beyond its right end, let go.
set(frames ${WORK}/drag.bin)
execute_process(COMMAND ${BUILD_DIR}/tests/e2e_input_frames ${frames} - - - - - - - - - - touch@380,90
                        touch@400,90 touch@440,90 touch@470,90 touch@470,90 -@470,90 - - RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "e2e_input_frames failed (${rc})")
endif()
file(REMOVE_RECURSE ${WORK}/data)
e2e_run(0 out ${run} -debug -game ${game} -playback ${frames} -screenshot ${WORK}/dragged.png)
e2e_expect("${out}" "> started" "> second room" "> speed 10")

# Without "-debug" and with the overlay never shown the room is untouched.
file(READ ${DATA_DIR}/overlay_wired.wadkit text)
# The view, the slider and the console cut out: from the view's first
# argument to the console's call.
string(FIND "${text}" "        push.i 140" from)
string(FIND "${text}" "        call show_debug_log 1\n        popz.v\n" to)
string(LENGTH "        call show_debug_log 1\n        popz.v\n" cut)
math(EXPR after "${to} + ${cut}")
string(SUBSTRING "${text}" 0 ${from} head)
string(SUBSTRING "${text}" ${after} -1 tail)
set(quiet "${head}${tail}")
file(WRITE ${WORK}/quiet.wadkit "${quiet}")
execute_process(COMMAND ${WADKIT} ${WORK}/quiet.wadkit ${WORK}/quiet.win RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wadkit quiet.wadkit failed (${rc}):\n${o}${e}")
endif()
e2e_run(0 out ${run} -game ${WORK}/quiet.win -screenshot ${WORK}/quiet.png)
e2e_expect("${out}" "> speed 3")
expect_near(${WORK}/quiet.png 3 3 32 64 128 2)
expect_near(${WORK}/quiet.png 150 66 32 64 128 2)
