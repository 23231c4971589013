# The video player in the real executable: a test video made at test time
# beside the data file, opened (a second open refused), its start and end
# events printed by the game, and the frame presented last, which
# "-screenshot" saves, showing the encoded pattern of video frame 5.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_build_fixture(video_wired game)
file(REMOVE ${WORK}/shot.png)
execute_process(COMMAND ${BUILD_DIR}/tests/e2e_video_make ${WORK}/clip.mkv audio RESULT_VARIABLE rc ERROR_VARIABLE e)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "e2e_video_make failed (${rc}): ${e}")
endif()
e2e_run(0 out env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=none
        ${EXE} -game ${game} -fixedclock -screenshot ${WORK}/shot.png)
e2e_expect("${out}" "> video_open: status 2"
  "Please close video player before attempting to play a new one"
  "> video event video_start at step 0"
  "> paused at 600 ms, status 3"
  "> video event video_end at step 9")
string(REGEX MATCHALL "> video event video_end" ends "${out}")
list(LENGTH ends n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "${n} end events, expected one:\n${out}")
endif()

# pixel(<x> <y> <expected "W H R G B A">): video frame 5's pattern, red
# 20 + 5 x 23, green 8 x, blue 40 in the top half and 200 below.
set(tool ${BUILD_DIR}/tests/e2e_png_pixel)
function(pixel x y expected)
  execute_process(COMMAND ${tool} ${WORK}/shot.png ${x} ${y} RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  string(STRIP "${o}" o)
  if(NOT rc EQUAL 0 OR NOT "${o}" STREQUAL "${expected}")
    message(FATAL_ERROR "shot.png at ${x},${y}: \"${o}\" (${rc}), expected \"${expected}\"\n${e}\nrun output:\n${out}")
  endif()
endfunction()
pixel(4 2 "32 16 135 32 40 255")
pixel(20 12 "32 16 135 160 200 255")
pixel(31 15 "32 16 135 248 200 255")
