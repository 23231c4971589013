# Gesture events reach instances in a running game: a raw recording of a
# short touch of the window's corner is played back; the tap is performed on
# the instance under the touch, then as the global tap on its watcher, with
# `event_data` naming the gesture's map while they run.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_build_fixture(gestures game)
set(frames ${WORK}/touch.bin)
execute_process(COMMAND ${BUILD_DIR}/tests/e2e_input_frames ${frames} - - touch - - - RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "e2e_input_frames failed (${rc})")
endif()
e2e_run(0 out env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen XDG_DATA_HOME=${WORK}/data
        ${EXE} -game ${game} -playback ${frames})
string(REGEX MATCHALL "> [^\n]*" lines "${out}")
set(expected "> the pad was tapped: event 13, 0, event_data [^;]+;> the watcher saw a tap: event 13, 64")
if(NOT "${lines}" MATCHES "^${expected}$")
  message(FATAL_ERROR "the gesture events were not performed as expected:\n${out}")
endif()
