# "-record FILE" writes every frame's input; "-playback FILE" replays it in
# place of live input. The game changes its own typed text and last key only
# when it runs from a folder named "record", so the replay (run elsewhere)
# ends in the same state only through the recorded frames.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_build_fixture(input_replay game)
file(REMOVE_RECURSE ${WORK}/record ${WORK}/replay)
file(MAKE_DIRECTORY ${WORK}/record ${WORK}/replay)
file(COPY ${game} DESTINATION ${WORK}/record)
file(COPY ${game} DESTINATION ${WORK}/replay)
set(frames ${WORK}/frames.bin)
set(run env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen XDG_DATA_HOME=${WORK}/data ${EXE})

e2e_run(0 recorded ${run} -game ${WORK}/record/input_replay.win -record ${frames})
set(final "> final :0 :0 :0 ab:0 ab:0 abc:65 abc:65 z:65 z:65 z:65")
e2e_expect("${recorded}" "${final}")
file(SIZE ${frames} size)
math(EXPR whole "${size} % 5138")
if(size LESS 51380 OR NOT whole EQUAL 0)
  message(FATAL_ERROR "the recording holds ${size} bytes, not whole frames of 5138 bytes for 10 frames or more")
endif()

e2e_run(0 replayed ${run} -game ${WORK}/replay/input_replay.win -playback ${frames})
e2e_expect("${replayed}" "${final}")

# Without the recording the same game in the same folder sees nothing change.
e2e_run(0 live ${run} -game ${WORK}/replay/input_replay.win)
e2e_expect("${live}" "> final :0 :0 :0 :0 :0 :0 :0 :0 :0 :0")
