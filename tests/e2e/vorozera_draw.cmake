# Rich text on screen, end to end: the title room's test game (e2e_title_game)
# with a captions.csv of the test's, which obj_caption lays out at the room's
# start and draws every frame through the library's text shader (llvmpipe on
# a display-less run). A recording ends each run on frame 30.
# First "Hi" in the bitmap font drawn at (10, 10): against the same frames
# without a caption, only pixels inside the two glyphs' box change (H 7 and
# i 3 wide with a texel between; the 12-high line from a texel above the
# draw point, where the font's ascender offset puts it). Then a table of captions (colours,
# alignments, a wrap at 200, scale and rotation, an in-line sprite, the
# distance-field font with an outline and a shadow) whose frame must match
# tests/e2e/golden/vorozera_captions.png. After a deliberate change of the
# picture, look at ${WORK}/table.png and copy it over the golden image.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
e2e_caption_game(vorozera_captions)
function(frame_with captions shot)
  e2e_caption_frame(vorozera_captions "${captions}" ${shot})
  set(out "${out}" PARENT_SCOPE)
endfunction()

frame_with("" ${WORK}/none.png)
frame_with("Hi,,,,,,,,10,10\n" ${WORK}/hi.png)
execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_compare ${WORK}/hi.png ${WORK}/none.png 0 0
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
if(NOT rc EQUAL 1 OR NOT o MATCHES "box ([0-9]+) ([0-9]+) ([0-9]+) ([0-9]+)")
  message(FATAL_ERROR "drawing \"Hi\" changed no pixel (${rc}):\n${o}${e}")
endif()
set(left ${CMAKE_MATCH_1})
set(top ${CMAKE_MATCH_2})
set(right ${CMAKE_MATCH_3})
set(bottom ${CMAKE_MATCH_4})
if(left LESS 10 OR top LESS 9 OR right GREATER 20 OR bottom GREATER 20 OR right LESS 16 OR bottom LESS 16)
  message(FATAL_ERROR "\"Hi\" drawn at (10, 10) changed pixels outside (10, 9)-(20, 20):\n${o}")
endif()

string(CONCAT table "#colour,c_glass,16752672\n"
  "[c_red]The [c_lime]glass [c_aqua]drifts,,,,,,,,16,16\n"
  "Centred,,,,,c_yellow,1,,512,60\n"
  "The glass drifts,,,,,c_glass,2,,1000,100\n"
  "The glass is drifting and Captain Ivo is at the helm,200,,,,,,,16,140\n"
  "Tilted,,,,,c_yellow,,,600,220,2,30\n"
  "\"A mote [spr_mote,0,0] drifts\",,,,,,,,16,260\n"
  "AHA?,,,,fnt_caption_sdf,c_white,,,16,300,,,255,2,0,0.8\n")
frame_with("${table}" ${WORK}/table.png)
set(golden ${CMAKE_CURRENT_LIST_DIR}/golden/vorozera_captions.png)
execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_compare ${WORK}/table.png ${golden} 6 64
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the captions' frame ${WORK}/table.png differs from ${golden} (${rc}):\n${o}${e}")
endif()

# A caption revealed by a typist ("typist" in its row) at half a character a
# frame, on the fixed clock: on frame 30 part of the line shows, on frame 90
# all of it. The typist event its markup places logs as the reveal passes
# it and the completion function when all of it shows, once each, in that
# order. The golden frames are tests/e2e/golden/vorozera_typist_30.png and
# _90.png (${WORK}/typist_30.png and typist_90.png after a deliberate change).
string(CONCAT typed "#event,chime,rings\n"
  "The glass [chime]drifts past the helm,,,,,,,,16,16,,,,,,,typist\n")
file(WRITE ${WORK}/captions.csv "${typed}")
foreach(frame 30 90)
  e2e_escape_frames(${WORK}/escape_${frame}.bin ${frame})
  e2e_run(0 out env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=none
          XDG_DATA_HOME=${WORK}/data ${EXE} -game ${WORK}/vorozera_captions.win -fixedclock -playback ${WORK}/escape_${frame}.bin
          -screenshot ${WORK}/typist_${frame}.png)
  e2e_expect("${out}" "###game_end###0")
  e2e_expect_not("${out}" "Vorozera Deluxe 9.3.5:")
  set(log_${frame} "${out}")
  set(golden ${CMAKE_CURRENT_LIST_DIR}/golden/vorozera_typist_${frame}.png)
  execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_compare ${WORK}/typist_${frame}.png ${golden} 6 64
    RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the typist's frame ${WORK}/typist_${frame}.png differs from ${golden} (${rc}):\n${o}${e}")
  endif()
endforeach()
e2e_expect_in_order("typist, 30 frames" "${log_30}" "Driftglass: caption event chime" "Driftglass: caption event rings at 10"
  "###game_end###0")
e2e_expect_not("${log_30}" "revealed")
e2e_expect_in_order("typist, 90 frames" "${log_90}" "Driftglass: caption event rings at 10" "Driftglass: caption 1 revealed"
  "###game_end###0")
foreach(line "Driftglass: caption event rings" "Driftglass: caption 1 revealed")
  string(REGEX MATCHALL "${line}" seen "${log_90}")
  list(LENGTH seen times)
  if(NOT times EQUAL 1)
    message(FATAL_ERROR "\"${line}\" logged ${times} times, not once:\n${log_90}")
  endif()
endforeach()
