# Right-to-left and Devanagari text and Markdown on screen, end to end: the
# title room's test game (e2e_title_game) with the tests' script fonts
# (tests/e2e/data/vorozera_scripts.wadkit) and a captions.csv of the test's,
# whose captions obj_caption lays out at the room's start and draws every
# frame. An Arabic caption comes out in its joined forms with lam-alef as one
# glyph, a Devanagari caption in the Krutidev font's codes in visual order,
# and a caption made from notes.md beside the data file by
# vorozera_markdown_format. Their frame must match
# tests/e2e/golden/vorozera_scripts.png (after a deliberate change of the
# picture, look at ${WORK}/scripts.png and copy it over the golden image).
# Then the Arabic letters' order on screen: with one of two letters drawn
# transparent at a time, the first letter's pixels lie right of the second's.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
e2e_caption_game(vorozera_scripts)
# (The measuring of each caption in the draw font misses glyphs there.)
function(frame_with captions shot)
  e2e_caption_frame(vorozera_scripts "${captions}" ${shot} "in font \"fnt_arabic\"" "in font \"fnt_krutidev\"")
  set(out "${out}" PARENT_SCOPE)
endfunction()

# beh, yeh, teh: initial, medial, final; lam and alef: one glyph. Ka with the
# short i sign (the sign first), then ka, virama, ssa (one conjunct).
string(ASCII 216 168 217 138 216 170 32 217 132 216 167 arabic)
string(ASCII 224 164 149 224 164 191 32 224 164 149 224 165 141 224 164 183 devanagari)
file(WRITE ${WORK}/notes.md "# The chart\nThe **glass** drifts\n> a note\n")
string(CONCAT table "${arabic},,,,fnt_arabic,,,,16,16\n"
  "${devanagari},,,,fnt_krutidev,,,,16,48\n"
  "#markdown,notes.md,,,,,,,,16,80\n")
frame_with("${table}" ${WORK}/scripts.png)
e2e_expect_in_order("captions" "${out}" "Driftglass: caption from notes.md" "Driftglass: 3 captions from captions.csv"
  "Driftglass: caption 1: pages 1, glyphs 5" "Driftglass: caption 2: pages 1, glyphs 5" "Driftglass: caption 3: pages 1")
set(golden ${CMAKE_CURRENT_LIST_DIR}/golden/vorozera_scripts.png)
execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_compare ${WORK}/scripts.png ${golden} 6 64
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the captions' frame ${WORK}/scripts.png differs from ${golden} (${rc}):\n${o}${e}")
endif()

# Beh then teh, each shown alone in turn (the tag between them gives both
# texts the same forms); against the frame without a caption, the pixels
# that change are the shown letter's.
frame_with("" ${WORK}/none.png)
string(ASCII 216 168 beh)
string(ASCII 216 170 teh)
function(letter_box captions name)
  frame_with("\"${captions}\",,,,fnt_arabic,,,,16,16\n" ${WORK}/${name}.png)
  execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_compare ${WORK}/${name}.png ${WORK}/none.png 0 0
    RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  if(NOT rc EQUAL 1 OR NOT o MATCHES "box ([0-9]+) ([0-9]+) ([0-9]+) ([0-9]+)")
    message(FATAL_ERROR "the letter of \"${captions}\" changed no pixel (${rc}):\n${o}${e}")
  endif()
  set(${name}_left ${CMAKE_MATCH_1} PARENT_SCOPE)
  set(${name}_right ${CMAKE_MATCH_3} PARENT_SCOPE)
endfunction()
letter_box("${beh}[alpha,0]${teh}" first)
letter_box("[alpha,0]${beh}[/alpha]${teh}" second)
if(NOT first_left GREATER second_right)
  message(FATAL_ERROR "the first letter (${first_left} to ${first_right}) is not right of the second "
    "(${second_left} to ${second_right}): the Arabic glyphs do not run right to left")
endif()
