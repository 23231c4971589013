# The title room's test game (the default game's description with
# tests/e2e/data/title_room.wadkit after it, its room order started there:
# e2e_title_game), on a display-less run: a recording presses Escape on
# frame 180 (three seconds at the game's speed), the game ends itself, and
# the frame it presented last must match the checked-in golden image: the
# room's background, its tile layer (edges, corners and floor from mirrored,
# flipped and turned cells, floor.bin read over them), the drifting sprites
# three seconds on, the title and its captions, drawn by the rich-text
# library (the last in the distance-field font with an outline and a shadow;
# their counts logged at the room's start). Moves are per frame and the recording fixes
# the frame count, so the frame is the same on every run. The files the room
# reads beside its data file are the default game's.
# After a deliberate change of the picture, look at ${WORK}/shot.png and copy
# it over tests/e2e/golden/title_game.png.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
set(golden ${CMAKE_CURRENT_LIST_DIR}/golden/title_game.png)
set(frames ${WORK}/escape.bin)
file(REMOVE_RECURSE ${WORK})
e2e_title_game()
file(WRITE ${WORK}/title_frame.wadkit "include title_game.wadkit\n")
execute_process(COMMAND ${WADKIT} -I ${WORK} -I ${CONTENT_DIR} -I ${BUILD_DIR}/content ${WORK}/title_frame.wadkit
                        ${WORK}/title_frame.win
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wadkit title_frame failed (${rc}):\n${o}${e}")
endif()
e2e_title_files(drifters.csv title.json captions.csv floor.bin)
e2e_escape_frames(${frames} 180)
e2e_run(0 out env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen XDG_DATA_HOME=${WORK}/data
        ${EXE} -game ${WORK}/title_frame.win -playback ${frames} -screenshot ${WORK}/shot.png)
e2e_expect("${out}" "Driftglass: starting" "Driftglass: 8 drifters from drifters.csv"
           "Driftglass: caption sound chime" "Driftglass: 3 captions from captions.csv"
           "Driftglass: caption 1: pages 1, glyphs 27" "Driftglass: caption 2: pages 1, glyphs 22"
           "Driftglass: caption 3: pages 1, glyphs 4" "###game_end###0")

# A channel may be off by a little (rounding of blending); a missing sprite,
# tile or letter changes far more pixels than the few allowed.
execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_compare ${WORK}/shot.png ${golden} 6 64
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the title room's frame ${WORK}/shot.png differs from ${golden} (${rc}):\n${o}${e}")
endif()
