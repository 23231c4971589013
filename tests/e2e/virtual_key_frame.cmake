# A visible virtual key is drawn over the room in window pixels, between the
# screen-drawing brackets that set and then restore the render state: the
# saved frame shows the key's white rectangle where the window's pixels put
# it, not where the room's doubling view would, and the room around it.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_build_fixture(virtual_key_frame game)
set(probe ${BUILD_DIR}/tests/e2e_png_pixel)
set(run env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen XDG_DATA_HOME=${WORK}/data ${EXE})
file(REMOVE_RECURSE ${WORK}/data)
e2e_run(0 out ${run} -game ${game} -screenshot ${WORK}/frame.png)
e2e_expect("${out}" "> key shown")
e2e_expect_not("${out}" "ERROR")
foreach(point "50 40;255 255 255" "22 22;255 255 255" "78 58;255 255 255" "10 10;32 64 128" "90 40;32 64 128"
              "50 70;32 64 128" "150 110;32 64 128" "300 220;32 64 128")
  list(GET point 0 at)
  list(GET point 1 want)
  string(REPLACE " " ";" xy "${at}")
  execute_process(COMMAND ${probe} ${WORK}/frame.png ${xy} RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  string(STRIP "${o}" o)
  string(REPLACE " " ";" words "${o}")
  list(SUBLIST words 2 3 got)
  string(REPLACE ";" " " got "${got}")
  if(NOT rc EQUAL 0 OR NOT got STREQUAL want)
    message(FATAL_ERROR "frame.png at ${at}: \"${o}\" (${rc}), expected ${want}\n${e}\nrun output:\n${out}")
  endif()
endforeach()
