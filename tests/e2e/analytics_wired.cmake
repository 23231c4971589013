# Usage analytics in the real game: the title room's test game (its
# description started there: e2e_title_game), with an analytics key and a loopback address in
# its environment, starts the library and tracks two events, which the recorder e2e_http_serve starts gets
# as one batch with the key. Without a key the game sends nothing.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
e2e_title_game()
execute_process(COMMAND ${WADKIT} -I ${WORK} -I ${CONTENT_DIR} -I ${BUILD_DIR}/content ${DATA_DIR}/analytics_wired.wadkit
                        ${WORK}/analytics_wired.win
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wadkit analytics_wired failed (${rc}):\n${o}${e}")
endif()
file(WRITE ${WORK}/title.json "{\"text\": \"Driftglass\", \"colour\": 16777215}\n")
# Escape on frame 30: the batch left at the first frame.
set(frames ${WORK}/escape.bin)
e2e_escape_frames(${frames} 30)
set(log ${WORK}/requests.txt)
set(run env -u DISPLAY -u WAYLAND_DISPLAY -u DRIFTGLASS_ANALYTICS SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=none
        XDG_DATA_HOME=${WORK}/data KORVANE_TEST_HTTP_LOG=${log})
e2e_run(0 out ${run} DRIFTGLASS_ANALYTICS_KEY=A-US-0123456789
        DRIFTGLASS_ANALYTICS_URL=@KORVANE_TEST_HTTP@/status/204
        ${BUILD_DIR}/tests/e2e_http_serve ${EXE} -game ${WORK}/analytics_wired.win -playback ${frames})
e2e_expect("${out}" "Game code: the compiled code linked into this executable" "Tally daemon initialized."
           "Welcome to use kv-tally@1.0.0! Tally initialized." "###game_end###0")
e2e_expect_not("${out}" "delivery is off" "Tally Error")
file(READ ${log} requests)
string(REGEX MATCHALL "REQUEST [^\n]*" heads "${requests}")
list(LENGTH heads count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${count} requests, expected one batch:\n${requests}\nrun output:\n${out}")
endif()
e2e_expect("${requests}" "REQUEST POST /status/204/api/v0/events" "App-Key: A-US-0123456789"
           "Content-Type: application/json" "\"eventName\":\"game_start\"" "\"eventName\":\"title_shown\""
           "\"props\":{\"screen\":\"title\"}")

# Without a key nothing starts and nothing is sent.
e2e_run(0 out ${run} ${BUILD_DIR}/tests/e2e_http_serve ${EXE} -game ${WORK}/analytics_wired.win -playback ${frames})
e2e_expect_not("${out}" "Tally")
file(READ ${log} requests)
if(NOT requests STREQUAL "")
  message(FATAL_ERROR "a request without a key:\n${requests}")
endif()
