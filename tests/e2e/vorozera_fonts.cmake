# The rich-text library's fonts end to end. driftglass imports the default
# game's fonts at start-up without a word; a font of size 40 whose space is
# 16 high is imported rescaled, with the library's warning, while the same
# font tagged "vorozera skip" (in any case) is left out silently; a font
# without a space ends start-up with the library's font message and exit
# code 1. In the runner linked with a test global script after the library's
# binders, the font functions work through the global methods the binders
# made, and a lookup of the font left out ends with the library's error.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
set(content ${CMAKE_CURRENT_LIST_DIR}/../../content)
set(offscreen env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen)

function(vorozera_fixture name)
  file(MAKE_DIRECTORY ${WORK})
  execute_process(COMMAND ${WADKIT} -I ${BUILD_DIR}/content -I ${content} ${DATA_DIR}/${name}.wadkit
                          ${WORK}/${name}.win
    RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "wadkit ${name} failed (${rc}):\n${o}${e}")
  endif()
endfunction()

# The default game: its fonts imported, nothing said about them.
e2e_run_default_game(0 out -headless)
e2e_expect_not("${out}" "Vorozera Deluxe 9.3.5:" "Warning! Font")

vorozera_fixture(vorozera_font_rescale)
e2e_run(0 out ${offscreen} ${EXE} -game ${WORK}/vorozera_font_rescale.win -headless)
e2e_expect("${out}" "Game code: the compiled code linked into this executable"
  "VorozeraDX: Warning! Font \"fnt_big\" may have been scaled during compilation (font size = 40.0000, space height = 16.0000, scaling factor = 2.5000). Check that the font is rendering correctly. If it is not, try setting VOROZERA_ATTEMPT_FONT_SCALING_FIX to <false>\n")
e2e_expect_not("${out}" "fnt_skipped" "Vorozera Deluxe 9.3.5:")

vorozera_fixture(vorozera_font_no_space)
e2e_run(1 out ${offscreen} ${EXE} -game ${WORK}/vorozera_font_no_space.win)
e2e_expect("${out}" "Game code: the compiled code linked into this executable"
  "Vorozera Deluxe 9.3.5: There was an error whilst reading \"fnt_no_space\"")

vorozera_fixture(vorozera_fonts)
e2e_run(1 out ${offscreen} ${BUILD_DIR}/tests/e2e_vorozera_fonts_runner -game ${WORK}/vorozera_fonts.win)
set(lines
  "> exists vorozera_fallback_font 1\n"
  "> exists fnt_caption 1\n"
  "> exists fnt_caption_sdf 1\n"
  "> exists fnt_big 1\n"
  "> exists fnt_skipped 0\n"
  "> sdf range 8\n"
  "> big height 48\n"
  "> kerning V A -1\n"
  "> copy kerning A V -2\n"
  "> moved height 24\n"
  "> bold of caption fnt_moved\n"
  "> moved exists 0\n"
  "> caption kerning A V -2\n"
  "> default fnt_caption\n"
  "Vorozera Deluxe 9.3.5: Font \"fnt_skipped\" not recognised\n")
string(REPLACE ";" "" joined "${lines}")
e2e_expect("${out}" "Game code: the compiled code linked into this executable" "${joined}")
