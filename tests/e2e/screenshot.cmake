# PNG files of a run without a display: the game draws into the application
# surface, saves a half-transparent surface (alpha kept) and, some frames on,
# the screen (opaque); "-screenshot" saves the frame last presented. The
# program says that it runs on the offscreen driver.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_build_fixture(screenshot game)
set(tool ${BUILD_DIR}/tests/e2e_png_pixel)
file(REMOVE_RECURSE ${WORK}/data ${WORK}/shot.png)
e2e_run(0 out env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen XDG_DATA_HOME=${WORK}/data
        ${EXE} -game ${game} -screenshot ${WORK}/shot.png)
e2e_expect("${out}" "> started" "> finish" "No display: running on SDL's offscreen video driver")

# pixel(<file> <x> <y> <expected "W H R G B A">)
function(pixel file x y expected)
  execute_process(COMMAND ${tool} ${file} ${x} ${y} RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  string(STRIP "${o}" o)
  if(NOT rc EQUAL 0 OR NOT "${o}" STREQUAL "${expected}")
    message(FATAL_ERROR "${file} at ${x},${y}: \"${o}\" (${rc}), expected \"${expected}\"\n${e}\nrun output:\n${out}")
  endif()
endfunction()
pixel(${WORK}/shot.png 20 15 "40 30 51 153 204 255")
pixel(${WORK}/data/e2e_screenshot/screen.png 0 0 "40 30 51 153 204 255")
pixel(${WORK}/data/e2e_screenshot/shots/surface.png 3 3 "4 4 255 0 0 127")
