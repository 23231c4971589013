# Fonts scripts make, end to end on the device (llvmpipe on a display-less
# run): a superfont of four of the caption font's glyphs baked with a red
# outline on a 256 x 256 sheet grows each glyph by a pixel a side and its
# advance by one, points its texture coordinates into the new sprite, and
# read back, every glyph's cell holds outline pixels of the asked colour
# and the glyph's own; an outlined and shadowed font is refused a second
# bake; a bake onto a registered name destroys the font it replaces; a glyph
# ending on the sheet's right edge starts a row; the caller's shader and
# blending come back.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
set(content ${CMAKE_CURRENT_LIST_DIR}/../../content)
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${WADKIT} -I ${BUILD_DIR}/content -I ${content} ${DATA_DIR}/vorozera_made_fonts.wadkit
                        ${WORK}/made.win
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wadkit vorozera_made_fonts failed (${rc}):\n${o}${e}")
endif()
e2e_run(0 out env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=none
        ${BUILD_DIR}/tests/e2e_vorozera_made_fonts_runner -game ${WORK}/made.win)
e2e_expect_in_order("metrics" "${out}" "> A row 3 grew -1" "> A row 4 grew -1" "> A row 5 grew 2" "> A row 6 grew 2"
  "> A row 7 grew 2" "> A row 8 grew 1" "> sprite width 256")
foreach(glyph A H i ?)
  string(REGEX MATCH "> glyph [${glyph}] inside 1 page 1 red [1-9][0-9]* white [1-9][0-9]*" seen "${out}")
  if(NOT seen)
    message(FATAL_ERROR "glyph ${glyph}: no outline or glyph pixels in its cell, or coordinates off the sprite:\n${out}")
  endif()
endforeach()
e2e_expect_in_order("refusal and edge" "${out}" "> shader after bake is the caller's 1" "> replaced grid exists 0"
  "Source font cannot already have been modified by vorozera_font_bake_outline_and_shadow()"
  "> second bake refused" "> again exists 0" "> blending after bake 0" "> edge A at 0,0" "> edge H at 0,12")
e2e_expect_not("${out}" "> baked again")

# The title room's test game's start-up bakes its caption font with an outline and a
# shadow ("fnt_caption_baked"). Its title room, with a captions.csv that
# makes a sprite font of spr_shard's four frames and a superfont of the
# plain and the baked caption font, draws a caption in each on frame 30,
# which must match tests/e2e/golden/vorozera_made_fonts.png (after a
# deliberate change of the picture, look at ${WORK}/made.png and copy it
# over the golden image).
e2e_title_game()
execute_process(COMMAND ${WADKIT} -I ${WORK} -I ${content} -I ${BUILD_DIR}/content
                        ${DATA_DIR}/vorozera_made_fonts_captions.wadkit ${WORK}/captions.win
                RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wadkit vorozera_made_fonts_captions failed (${rc}):\n${o}${e}")
endif()
e2e_title_files(drifters.csv title.json floor.bin)
e2e_escape_frames(${WORK}/escape.bin 30)
file(WRITE ${WORK}/captions.csv "#spritefont,spr_shard,ABCD\n"
  "#superfont,fnt_mixed,fnt_caption,The ,fnt_caption_baked,glas\n"
  "The glass drifts,,,,fnt_caption_baked,,,,16,16\n"
  "ABBA,,,,spr_shard,,,,16,48\n"
  "The glass,,,,fnt_mixed,,,,16,120\n")
e2e_run(0 out env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=none
        XDG_DATA_HOME=${WORK}/data ${EXE} -game ${WORK}/captions.win -playback ${WORK}/escape.bin
        -screenshot ${WORK}/made.png)
e2e_expect_in_order("wired" "${out}" "Driftglass: caption font baked" "Driftglass: caption sprite font spr_shard"
  "Driftglass: caption superfont fnt_mixed" "Driftglass: 3 captions from captions.csv"
  "Driftglass: caption 1: pages 1, glyphs 16" "Driftglass: caption 2: pages 1, glyphs 4"
  "Driftglass: caption 3: pages 1, glyphs 9" "###game_end###0")
e2e_expect_not("${out}" "Vorozera Deluxe 9.3.5:" "Warning! Glyph")
set(golden ${CMAKE_CURRENT_LIST_DIR}/golden/vorozera_made_fonts.png)
execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_compare ${WORK}/made.png ${golden} 6 64
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the made fonts' frame ${WORK}/made.png differs from ${golden} (${rc}):\n${o}${e}")
endif()
