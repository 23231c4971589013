# The distance-field shadow and outline stay beside their glyphs, end to end:
# the title room's test game (as for the captions' frames) draws "Hi" at
# (40, 40) in the distance-field font (spread 4) through the library's text
# shader, once plain and once with a white, opaque shadow at an offset and a
# softness, or a red outline of a thickness, given in the caption's row.
# Against the plain frame, the effect must change some pixel outside the
# glyphs' box (the plain frame against a frame without the caption), on the
# offset's side, and none further from that box than the offset and the
# softness or thickness and one texel more. A softness or thickness beyond
# the font's spread reaches no further than the spread: the field says
# nothing further out, and the effect would otherwise cover the whole glyph
# cells.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
e2e_caption_game(vorozera_captions)
function(frame_with captions shot)
  e2e_caption_frame(vorozera_captions "${captions}" ${shot})
  set(out "${out}" PARENT_SCOPE)
endfunction()
# changed_box(<a> <b> <prefix>): the box of the pixels that differ between the
# two frames, in <prefix>_left, _top, _right and _bottom; fails when none does.
function(changed_box a b prefix)
  execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_compare ${a} ${b} 0 0
    RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  if(NOT rc EQUAL 1 OR NOT o MATCHES "box ([0-9]+) ([0-9]+) ([0-9]+) ([0-9]+)")
    message(FATAL_ERROR "${a} changed no pixel against ${b} (${rc}):\n${o}${e}")
  endif()
  set(${prefix}_left ${CMAKE_MATCH_1} PARENT_SCOPE)
  set(${prefix}_top ${CMAKE_MATCH_2} PARENT_SCOPE)
  set(${prefix}_right ${CMAKE_MATCH_3} PARENT_SCOPE)
  set(${prefix}_bottom ${CMAKE_MATCH_4} PARENT_SCOPE)
endfunction()

set(plain "Hi,,,,fnt_caption_sdf,c_white,,,40,40")
frame_with("" ${WORK}/none.png)
frame_with("${plain}\n" ${WORK}/plain.png)
changed_box(${WORK}/plain.png ${WORK}/none.png ink)

# name | the row's cells after the position | offset right | offset down |
# reach (the softness or the thickness, at most the spread)
set(cases
  "hard shadow below|,,,,,16777215,1,,,0,2,0|0|2|0"
  "soft shadow below|,,,,,16777215,1,,,0,2,3|0|2|3"
  "soft shadow up and right|,,,,,16777215,1,,,3,-2,3|3|-2|3"
  "shadow softer than the spread|,,,,,16777215,1,,,0,2,10|0|2|4"
  "outline|,,,255,2|0|0|2"
  "outline thicker than the spread|,,,255,10|0|0|4")
foreach(row IN LISTS cases)
  string(REPLACE "|" ";" cells "${row}")
  list(GET cells 0 name)
  list(GET cells 1 effect)
  list(GET cells 2 dx)
  list(GET cells 3 dy)
  list(GET cells 4 reach)
  string(MAKE_C_IDENTIFIER "${name}" shot)
  frame_with("${plain}${effect}\n" ${WORK}/${shot}.png)
  changed_box(${WORK}/${shot}.png ${WORK}/plain.png drawn)
  # the glyphs' box moved by the offset and grown by the reach and a texel
  set(left_by 0)
  set(right_by 0)
  set(up_by 0)
  set(down_by 0)
  if(dx LESS 0)
    set(left_by ${dx})
  else()
    set(right_by ${dx})
  endif()
  if(dy LESS 0)
    set(up_by ${dy})
  else()
    set(down_by ${dy})
  endif()
  math(EXPR left "${ink_left} + ${left_by} - ${reach} - 1")
  math(EXPR right "${ink_right} + ${right_by} + ${reach} + 1")
  math(EXPR top "${ink_top} + ${up_by} - ${reach} - 1")
  math(EXPR bottom "${ink_bottom} + ${down_by} + ${reach} + 1")
  if(drawn_left LESS left OR drawn_right GREATER right OR drawn_top LESS top OR drawn_bottom GREATER bottom)
    message(FATAL_ERROR "${name}: the effect changed pixels in (${drawn_left}, ${drawn_top})-(${drawn_right}, "
      "${drawn_bottom}), beyond (${left}, ${top})-(${right}, ${bottom}) round the glyphs' "
      "(${ink_left}, ${ink_top})-(${ink_right}, ${ink_bottom})")
  endif()
  # and it shows beside the glyphs, on the offset's side
  if(NOT (drawn_left LESS ink_left OR drawn_right GREATER ink_right OR drawn_top LESS ink_top
          OR drawn_bottom GREATER ink_bottom))
    message(FATAL_ERROR "${name}: nothing drawn outside the glyphs' box")
  endif()
  if(dy GREATER 0 AND NOT drawn_bottom GREATER ink_bottom)
    message(FATAL_ERROR "${name}: nothing below the glyphs' bottom ${ink_bottom} (${drawn_bottom})")
  endif()
  if(dy LESS 0 AND NOT drawn_top LESS ink_top)
    message(FATAL_ERROR "${name}: nothing above the glyphs' top ${ink_top} (${drawn_top})")
  endif()
  if(dx GREATER 0 AND NOT drawn_right GREATER ink_right)
    message(FATAL_ERROR "${name}: nothing right of the glyphs' right ${ink_right} (${drawn_right})")
  endif()
endforeach()
