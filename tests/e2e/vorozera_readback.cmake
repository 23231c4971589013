# Rich text read back, end to end: the title room's test game with a
# captions.csv of the test's. obj_caption logs what the measuring functions
# give each caption's text, frames each caption marked "box"
# with draw_rectangle from its element's get_left, get_top, get_right and
# get_bottom, and every step asks each element for the region under the
# mouse (region_detect), logging each change. A recorded mouse path is played
# back: it crosses a centred caption's region, a region of a wrapped caption
# on its second line, a turned and scaled caption's region, and ends on
# frame 40, whose frame must match tests/e2e/golden/vorozera_readback.png
# (boxes hugging each caption). After a deliberate change of the picture,
# look at ${WORK}/boxes.png and copy it over the golden image.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
e2e_vorozera_captions_data()
e2e_title_files(drifters.csv title.json floor.bin)

# Captions (columns: text, wrap width, height, spacing, font, colour, halign,
# valign, x, y, scale, angle, outline colour and thickness, shadow colour and
# alpha, typist, box).
string(CONCAT captions
  "\"Centred [region,hull]glass[/region] drifts\",,,,,c_yellow,1,,512,60,,,,,,,,box\n"
  "\"The glass is [region,helm]drifting and Captain Ivo[/region] is at the helm\",200,,,,,,,16,140,,,,,,,,box\n"
  "\"Tilted [region,mast]mast[/region]\",,,,,c_aqua,,,600,260,2,30,,,,,,box\n")
file(WRITE ${WORK}/captions.csv "${captions}")

# The mouse path, five frames on each point: the centred caption's "glass",
# away, the wrapped caption's region on its second line, beside that shorter
# segment (under the region's first line), the turned caption's "mast", away.
set(path 0,0 505,66 300,60 30,158 140,158 695,215 1000,500)
set(words)
foreach(point ${path})
  foreach(i RANGE 1 5)
    list(APPEND words at:${point})
  endforeach()
endforeach()
list(LENGTH words count)
math(EXPR idle "39 - ${count}")
foreach(i RANGE 1 ${idle})
  list(APPEND words -)
endforeach()
list(APPEND words escape)
set(frames ${WORK}/path.bin)
execute_process(COMMAND ${BUILD_DIR}/tests/e2e_input_frames ${frames} ${words} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "e2e_input_frames failed (${rc})")
endif()

e2e_run(0 out env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=none
        XDG_DATA_HOME=${WORK}/data ${EXE} -game ${WORK}/captions.win -playback ${frames}
        -screenshot ${WORK}/boxes.png)
e2e_expect("${out}" "###game_end###0")
e2e_expect_not("${out}" "Vorozera Deluxe 9.3.5:")
# The measuring functions, called by obj_caption at the room's start on each
# caption's text, give the size of the text's default element in the draw
# font (here none: the library's default, the captions' font), unwrapped.
e2e_expect_in_order("measures" "${out}" "Driftglass: caption 1 measures 137 x 13"
  "Driftglass: caption 2 measures 333 x 13" "Driftglass: caption 3 measures 69 x 13")
e2e_expect_in_order("regions" "${out}" "Driftglass: 3 captions from captions.csv"
  "Driftglass: caption 1 region hull" "Driftglass: caption 1 region none"
  "Driftglass: caption 2 region helm" "Driftglass: caption 2 region none"
  "Driftglass: caption 3 region mast" "Driftglass: caption 3 region none" "###game_end###0")

set(golden ${CMAKE_CURRENT_LIST_DIR}/golden/vorozera_readback.png)
execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_compare ${WORK}/boxes.png ${golden} 6 64
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the boxes' frame ${WORK}/boxes.png differs from ${golden} (${rc}):\n${o}${e}")
endif()
