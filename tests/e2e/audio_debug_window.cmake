# The debug overlay's audio window in the frame the runner presents, on the
# offscreen driver with the null audio device. audio_debug(true) shows the
# overlay with its audio window (the main menu bar along the top, the window
# from (20, 40) with the mix's plot, in front of a dark backdrop whatever the
# game's draw alpha); "-audiodebug" shows the same window, which turns the
# library's debug mode on itself, and raises no error; without either nothing
# is drawn over the room.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_build_fixture(audio_debug_window game)
set(tool ${BUILD_DIR}/tests/e2e_png_pixel)
# The pixel much darker than the room: a window's backdrop over it.
function(dark file x y)
  execute_process(COMMAND ${tool} ${file} ${x} ${y} RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  string(REPLACE " " ";" words "${o}")
  list(GET words 4 blue)
  if(NOT rc EQUAL 0 OR NOT blue LESS 64)
    message(FATAL_ERROR "${file} at ${x},${y}: \"${o}\" (${rc}), expected a dark window\n${e}\nrun output:\n${out}")
  endif()
endfunction()

# The same game without its audio_debug(true) call.
file(READ ${DATA_DIR}/audio_debug_window.wadkit text)
string(REPLACE "call audio_debug 1" "call is_real 1" quiet "${text}")
file(WRITE ${WORK}/quiet.wadkit "${quiet}")
execute_process(COMMAND ${WADKIT} ${WORK}/quiet.wadkit ${WORK}/quiet.win RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wadkit quiet.wadkit failed (${rc}):\n${o}${e}")
endif()

function(pixel file x y expected)
  execute_process(COMMAND ${tool} ${file} ${x} ${y} RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  string(STRIP "${o}" o)
  if(NOT rc EQUAL 0 OR NOT "${o}" STREQUAL "${expected}")
    message(FATAL_ERROR "${file} at ${x},${y}: \"${o}\" (${rc}), expected \"${expected}\"\n${e}\nrun output:\n${out}")
  endif()
endfunction()

set(menu "480 200 36 36 36 255")
set(room "480 200 32 64 128 255")
foreach(run debug switch none)
  if(run STREQUAL "debug")
    set(args -game ${game})
  elseif(run STREQUAL "switch")
    set(args -game ${WORK}/quiet.win -audiodebug)
  else()
    set(args -game ${WORK}/quiet.win)
  endif()
  file(REMOVE_RECURSE ${WORK}/data ${WORK}/${run}.png)
  e2e_run(0 out env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen XDG_DATA_HOME=${WORK}/data
          ${EXE} ${args} -screenshot ${WORK}/${run}.png)
  e2e_expect("${out}" "> started" "> finish")
  e2e_expect_not("${out}" "ERROR" "Debug mode is not enabled")
  pixel(${WORK}/${run}.png 10 195 "${room}")  # left of the window
  if(run STREQUAL "debug" OR run STREQUAL "switch")
    pixel(${WORK}/${run}.png 9 9 "${menu}")
    dark(${WORK}/${run}.png 100 150)  # inside the window, over the room
  else()
    pixel(${WORK}/${run}.png 9 9 "${room}")
    pixel(${WORK}/${run}.png 100 82 "${room}")
  endif()
endforeach()
