# The screen looks wired into a game. driftglass runs a data file that
# includes the game's code entries, with a room holding the day-and-night mix
# object and the CRT object: a recording presses Escape on frame 30 and the
# frame presented last must match the golden frame, with the room tinted (its
# grey background turned blue). Then the same room with a GUI panel drawn after
# the CRT's frame, in the runner linked with the game's code and a test
# program (runner/looks_runner.cpp): the saved screen shows the panel untinted
# over the tinted room, and after a room change no surface of either object is
# left and the runner draws the application surface again.
# After a deliberate change of the picture, look at ${WORK}/shot.png and copy
# it over tests/e2e/golden/looks_wired.png.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(MAKE_DIRECTORY ${WORK})
foreach(name looks_wired looks_gui)
  execute_process(COMMAND ${WADKIT} -I ${BUILD_DIR}/content ${DATA_DIR}/${name}.wadkit ${WORK}/${name}.win
    RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "wadkit ${name} failed (${rc}):\n${o}${e}")
  endif()
endforeach()

# pixel(<file> <x> <y> <output var>): "R G B A" at a point.
function(pixel file x y out)
  execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_pixel ${file} ${x} ${y} RESULT_VARIABLE rc OUTPUT_VARIABLE o)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "no pixel at ${x},${y} of ${file}")
  endif()
  string(STRIP "${o}" o)
  string(REGEX MATCH "[0-9]+ [0-9]+ [0-9]+ [0-9]+$" o "${o}")
  set(${out} "${o}" PARENT_SCOPE)
endfunction()
# expect_tinted(<file> <x> <y>): the grey background came out blue.
function(expect_tinted file x y)
  pixel(${file} ${x} ${y} p)
  string(REPLACE " " ";" c "${p}")
  list(GET c 0 r)
  list(GET c 2 b)
  math(EXPR lead "${b} - ${r}")
  if(lead LESS 30)
    message(FATAL_ERROR "${file} at ${x},${y} is \"${p}\": the room is not tinted")
  endif()
endfunction()

set(frames ${WORK}/escape.bin)
e2e_escape_frames(${frames} 30)
file(REMOVE ${WORK}/shot.png)
e2e_run(0 out env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen XDG_DATA_HOME=${WORK}/data
        ${EXE} -game ${WORK}/looks_wired.win -playback ${frames} -screenshot ${WORK}/shot.png)
e2e_expect("${out}" "Game code: the compiled code linked into this executable" "###game_end###0")
e2e_expect_not("${out}" "ERROR" "not set before reading")
execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_compare ${WORK}/shot.png ${CMAKE_CURRENT_LIST_DIR}/golden/looks_wired.png 16 8
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the CRT frame ${WORK}/shot.png differs from golden/looks_wired.png:\n${o}${e}\nrun output:\n${out}")
endif()
expect_tinted(${WORK}/shot.png 160 100)

file(REMOVE_RECURSE ${WORK}/data)
e2e_run(0 out env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen XDG_DATA_HOME=${WORK}/data
        ${LOOKS_RUNNER} -game ${WORK}/looks_gui.win)
e2e_expect("${out}" "> next room: live surfaces 0 (as many as before the objects: yes), drawing on")
e2e_expect_not("${out}" "ERROR" "not set before reading")
set(screen ${WORK}/data/e2e_looks_gui/gui.png)
expect_tinted(${screen} 160 100)
pixel(${screen} 24 16 panel)
if(NOT panel STREQUAL "255 255 255 255")
  message(FATAL_ERROR "the GUI panel of ${screen} is \"${panel}\", not untinted white")
endif()
