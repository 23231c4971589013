# Fonts scripts make, end to end on the device (llvmpipe on a display-less
# run): a superfont of four of the caption font's glyphs baked with a red
# outline on a 256 x 256 sheet grows each glyph by a pixel a side and its
# advance by one, points its texture coordinates into the new sprite, and
# read back, every glyph's cell holds outline pixels of the asked colour
# and the glyph's own; an outlined and shadowed font is refused a second
# bake; a glyph ending on the sheet's right edge starts a row; the caller's
# blending comes back.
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
e2e_expect_in_order("refusal and edge" "${out}"
  "Source font cannot already have been modified by vorozera_font_bake_outline_and_shadow()"
  "> second bake refused" "> again exists 0" "> blending after bake 0" "> edge A at 0,0" "> edge H at 0,12")
e2e_expect_not("${out}" "> baked again")
