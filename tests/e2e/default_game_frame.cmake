# The default game, as the run command starts it, on a display-less run: a
# recording presses Escape on frame 180 (three seconds at the game's speed),
# the game ends itself, and the frame it presented last must match the
# checked-in golden image: the room's background, its tile layer (edges,
# corners and floor from mirrored, flipped and turned cells), the drifting
# sprites three seconds on and the title. Moves are per frame and the
# recording fixes the frame count, so the frame is the same on every run.
# After a deliberate change of the picture, look at ${WORK}/shot.png and copy
# it over tests/e2e/golden/default_game.png.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
set(golden ${CMAKE_CURRENT_LIST_DIR}/golden/default_game.png)
set(frames ${WORK}/escape.bin)
e2e_escape_frames(${frames} 180)
file(REMOVE ${WORK}/shot.png)
e2e_run(0 out env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen XDG_DATA_HOME=${WORK}/data
        ${EXE} -playback ${frames} -screenshot ${WORK}/shot.png)
e2e_expect("${out}" "Driftglass: starting" "###game_end###0")

# A channel may be off by a little (rounding of blending); a missing sprite,
# tile or letter changes far more pixels than the few allowed.
execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_compare ${WORK}/shot.png ${golden} 6 64
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the default game's frame ${WORK}/shot.png differs from ${golden} (${rc}):\n${o}${e}")
endif()
