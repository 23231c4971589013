# The pixel-art scalers on the GL device, in the runner linked with the
# game's compiled code and a test program (runner/scaling_runner.cpp) on a
# data file with the game's own shaders (content/lighting_shaders.wadkit):
# every slot the helpers pick by index, 12 to 19, holds a program that was
# made, with the uniforms the helpers set. The frame of the first room
# (saved by the game) and the last frame of the second, after the room
# change, both match golden/scaling_frame.png: the ball four times larger in
# modes 1 to 5, tinted and half clear in mode 3, through mode 3 with its
# magenta as the clear colour, plainly; the pattern at 0.5, 0.4 and 0.25 and
# plainly at 0.25. The pattern's checker comes out grey and its columns
# purple through each downscaler, where the plain draw keeps one colour of
# each pair; the keyed ball shows the room through its diamond.
# After a deliberate change of the picture, look at ${WORK}/shot.png and copy
# it over tests/e2e/golden/scaling_frame.png.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${WADKIT} -I ${BUILD_DIR}/content -I ${CONTENT_DIR} ${DATA_DIR}/scaling_frame.wadkit
                        ${WORK}/scaling_frame.win
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wadkit scaling_frame failed (${rc}):\n${o}${e}")
endif()
set(shot ${WORK}/shot.png)
file(REMOVE_RECURSE ${WORK}/data ${shot})
e2e_run(0 out env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen XDG_DATA_HOME=${WORK}/data
        ${BUILD_DIR}/tests/e2e_scaling_runner -game ${WORK}/scaling_frame.win -screenshot ${shot})
set(edge "texel_size found, texture_size found, color found, color_to_make_transparent found")
e2e_expect("${out}" "Game code: the compiled code linked into this executable"
  "> shader 12 sh_upscale_3: compiled 1, ${edge}\n"
  "> shader 13 sh_upscale_4: compiled 1, ${edge}\n"
  "> shader 14 sh_upscale_5: compiled 1, ${edge}\n"
  "> shader 15 sh_upscale_1: compiled 1, texel_size found\n"
  "> shader 16 sh_upscale_2: compiled 1, texel_size found\n"
  "> shader 17 sh_downscale_2: compiled 1, offset found\n"
  "> shader 18 sh_downscale_3: compiled 1, offset found\n"
  "> shader 19 sh_downscale_more: compiled 1, offset found\n"
  "> second room drawn")
e2e_expect_not("${out}" "ERROR" "not set before reading" "could not be made")
set(first ${WORK}/data/e2e_scaling_frame/first.png)
e2e_expect_golden(${first} ${CMAKE_CURRENT_LIST_DIR}/golden/scaling_frame.png "the first room's frame")
e2e_expect_golden(${shot} ${CMAKE_CURRENT_LIST_DIR}/golden/scaling_frame.png "the second room's frame")

# pixel(<x> <y> <output var>): "R;G;B" of the last frame at a point.
function(pixel x y out)
  execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_pixel ${shot} ${x} ${y} RESULT_VARIABLE rc OUTPUT_VARIABLE o)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "no pixel at ${x},${y} of ${shot}")
  endif()
  string(REGEX MATCH "([0-9]+) ([0-9]+) ([0-9]+) [0-9]+[ \n]*$" o "${o}")
  set(${out} "${CMAKE_MATCH_1};${CMAKE_MATCH_2};${CMAKE_MATCH_3}" PARENT_SCOPE)
endfunction()
# near(<what> <x> <y> <r> <g> <b>): the pixel within 20 of the colour on each channel.
function(near what x y r g b)
  pixel(${x} ${y} p)
  set(want ${r} ${g} ${b})
  foreach(k 0 1 2)
    list(GET p ${k} have)
    list(GET want ${k} w)
    math(EXPR d "${have} - ${w}")
    if(d LESS -20 OR d GREATER 20)
      message(FATAL_ERROR "${what} at ${x},${y} is \"${p}\", not near \"${r};${g};${b}\"")
    endif()
  endforeach()
endfunction()
# Cases: what, x, y, the colour expected.
set(cases
  "the checker at 0.5" 12 173 128 128 128
  "the columns at 0.5" 20 173 128 0 128
  "the checker at 0.4" 42 173 128 128 128
  "the checker at 0.25" 73 173 128 128 128
  "the columns at 0.25" 77 173 128 0 128
  "the plain checker at 0.25" 105 173 255 255 255
  "the keyed ball's diamond" 124 128 40 56 96
  "the plain ball's diamond" 202 128 255 0 255
  "the tinted ball's fill, tinted once" 30 112 84 103 58)
list(LENGTH cases n)
math(EXPR last "${n} / 6 - 1")
foreach(i RANGE ${last})
  math(EXPR at "${i} * 6")
  list(SUBLIST cases ${at} 6 c)
  near(${c})
endforeach()
