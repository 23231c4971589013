# The tree room's weather in the runner linked with the game's compiled code
# and the weather tester (runner/game_weather_tester.cpp, in the game flow's
# program): small fixture rooms after the game's own, each run starting in
# one of them with the tester placed first, on the fixed clock, with play
# scripts for the keys. The tester prints in its Begin Step what the step
# before left ("> N ..."); the checks pick lines by step.
# - The transition as a table with the tree's k at 1: calm to rain, then rain
#   to calm, at its steps 0, 150, 300, 600 and 601, against the cosine ease
#   of the table's values worked out here; k at 250 ends in three steps.
# - The keys in the tree's test mode: W, C, then R held for 700 steps (one
#   transition, then one from rain to rain of constant values); outside the
#   test mode nothing.
# - A weather index outside 0..2, and no tree, end the game with the
#   engine's errors; no wind leaves the switcher unharmed.
# - The drops under a fixed seed, a drop leaving the room, the drop layer's
#   pixels and a lost layer.
include(${CMAKE_CURRENT_LIST_DIR}/platform_common.cmake)

# The tester, and the wind spawner's object where the data file has none yet.
set(extra "object obj_weather_tester visible=1 event=create,0,kvl_Object_obj_weather_tester_Create_0 event=step,1,kvl_Object_obj_weather_tester_Step_1 event=step,0,kvl_Object_obj_weather_tester_Step_0 event=step,2,kvl_Object_obj_weather_tester_Step_2 event=draw,0,kvl_Object_obj_weather_tester_Draw_0 event=draw,77,kvl_Object_obj_weather_tester_Draw_77\n")
file(READ ${CONTENT_DIR}/objects.wadkit content_objects)
if(NOT content_objects MATCHES "\nobject objWind ")
  string(APPEND extra "object objWind visible=0\n")
endif()
string(REPLACE "include objects.wadkit\n" "include objects.wadkit\n${extra}" description "${description}")

# The switcher's rooms: its targets, the spawner without drops (so no drop
# layer), the tree a stand-in whose k and debug the tester sets.
set(targets "0,0,objRainFog" "0,0,objRainFogForward" "0,0,objRainDropper,kvl_RoomCC_fx_weather_dry_Create")
fx_room(rm_fx_weather NOFLOOR "0,0,objTree" "0,0,objSwitcher" ${targets} "0,0,obj_day_and_night_mix" "0,0,objWind")
fx_room(rm_fx_weather_bare NOFLOOR "0,0,objTree" "0,0,objSwitcher" ${targets} "0,0,obj_day_and_night_mix")
fx_room(rm_fx_weather_notree NOFLOOR "0,0,objSwitcher" ${targets})
fx_room(rm_fx_rain NOFLOOR "0,0,objRainDropper" "0,0,objRainDrawer")
fx_room(rm_fx_rain_layer NOFLOOR "0,0,objRainDrawer" "0,0,objRain" "0,0,objRain" "0,0,objRain")
fx_room(rm_fx_rain_leaving NOFLOOR "0,0,objRainDrawer" "0,0,objRain")
platform_rooms()

macro(weather_run name room)
  platform_run(${name} ${room} TESTER obj_weather_tester ${ARGN})
endmacro()

# ---- the transition as a table. The expected values are the cosine ease
# of the table's entries (a + (b - a)(0.5 - 0.5 cos(pi t)), t = s / 600),
# worked out beforehand; "left" is what remains after the step.
set(calm "fog 0.000000 front 0.000000 rain 0.000000 brt 0.000000 mix 0.000000 wind 0.001000")
set(wet "fog 1.000000 front 0.500000 rain 0.400000 brt -0.300000 mix 0.200000 wind 0.000000")
set(half "fog 0.500000 front 0.250000 rain 0.200000 brt -0.150000 mix 0.100000 wind 0.000500")
weather_run(table rm_fx_weather FRAMES 1210 SCENARIO table)
expect_steps(table
  "3|^key 0 next 1 left 599 \\| ${calm}$"
  "153|^key 0 next 1 left 449 \\| fog 0.146447 front 0.073223 rain 0.058579 brt -0.043934 mix 0.029289 wind 0.000854$"
  "303|^key 0 next 1 left 299 \\| ${half}$"
  "603|^key 1 next -1 left 0 \\| ${wet}$"
  "604|^key 1 next -1 left 0 \\| ${wet}$"
  "606|^key 1 next 0 left 599 \\| ${wet}$"
  "756|^key 1 next 0 left 449 \\| fog 0.853553 front 0.426777 rain 0.341421 brt -0.256066 mix 0.170711 wind 0.000146$"
  "906|^key 1 next 0 left 299 \\| ${half}$"
  "1206|^key 0 next -1 left 0 \\| ${calm}$"
  "1207|^key 0 next -1 left 0 \\| ${calm}$")
# The key changes on the transition's 601st step: the step before, it is
# still on its way.
e2e_expect_not("${table_OUT}" "ERROR")

# k at 250: 600, 350, 100, 0, then the last step at t = 1.
weather_run(fast rm_fx_weather FRAMES 9 SCENARIO fast)
expect_steps(fast
  "3|^key 0 next 1 left 350 \\| ${calm}$"
  "4|^key 0 next 1 left 100 \\| fog 0.370590 front 0.185295 rain 0.148236 brt -0.111177 mix 0.074118 wind 0.000629$"
  "5|^key 0 next 1 left 0 \\| fog 0.933013 front 0.466506 rain 0.373205 brt -0.279904 mix 0.186603 wind 0.000067$"
  "6|^key 1 next -1 left 0 \\| ${wet}$")

# ---- the keys, with the tree's k at 20 (transitions of 31 steps: 30 of easing and the last): W, then
# C, then R held for 50 steps. A key held on while its transition runs does
# nothing; held past its end it starts another, here from rain to rain,
# whose values do not move.
set(keys "at 5\nkey down 87\nat 10\nkey up 87\nat 60\nkey down 67\nat 65\nkey up 67\nat 120\nkey down 82\nat 170\nkey up 82\n")
weather_run(keys rm_fx_weather FRAMES 240 SCENARIO keys SCRIPT "${keys}")
set(windy "fog 0.000000 front 0.000000 rain 0.000000 brt 0.000000 mix 0.000000 wind 0.500000")
expect_steps(keys
  "7|^key 0 next 2 left 580 \\| ${calm}$"
  "37|^key 2 next -1 left 0 \\| ${windy}$"
  "62|^key 2 next 0 left 580 \\| ${windy}$"
  "92|^key 0 next -1 left 0 \\| ${calm}$"
  "122|^key 0 next 1 left 580 \\| ${calm}$"
  "152|^key 1 next -1 left 0 \\| ${wet}$"
  "153|^key 1 next 1 left 580 \\| ${wet}$"
  "170|^key 1 next 1 left 240 \\| ${wet}$"
  "183|^key 1 next -1 left 0 \\| ${wet}$")
# Nothing else changed: the keys held on started nothing more.
string(REGEX MATCHALL "\n> [0-9]+ key" lines "\n${keys_OUT}")
list(LENGTH lines n)
if(NOT n EQUAL 10)
  message(FATAL_ERROR "keys: ${n} lines of changes, expected 10:\n${keys_OUT}")
endif()
# Outside the test mode the same keys do nothing: one line, the first.
weather_run(nodebug rm_fx_weather FRAMES 200 SCENARIO nodebug SCRIPT "${keys}")
string(REGEX MATCHALL "\n> [0-9]+ key[^\n]*" lines "\n${nodebug_OUT}")
if(NOT lines MATCHES "^\n> 1 key 0 next -1 left 0 \\| [^\n]*$")
  message(FATAL_ERROR "nodebug: the keys changed the weather outside the test mode:${lines}")
endif()

# ---- bad input: an index outside 0..2 and no tree end the game with the
# engine's errors when they are read; no wind does not (the room keeps the
# mix object, whose hour the tree reads every step).
weather_run(bad_index rm_fx_weather FRAMES 10 SCENARIO bad_index EXIT 1)
e2e_expect("${bad_index_OUT}" "index out of bounds request 3 maximum size is 3" "kvl_Object_objSwitcher_Step_0")
weather_run(notree_key rm_fx_weather_notree FRAMES 10 SCENARIO notree_key SCRIPT "at 3\nkey down 82\n" EXIT 1)
weather_run(notree_switch rm_fx_weather_notree FRAMES 10 SCENARIO notree_switch EXIT 1)
foreach(run notree_key notree_switch)
  e2e_expect("${${run}_OUT}" "Unable to find any instance for object index '87' name 'objTree'")
endforeach()
e2e_expect("${notree_key_OUT}" "kvl_Object_objSwitcher_Keyboard_82")
e2e_expect("${notree_switch_OUT}" "kvl_Object_objSwitcher_Step_0")
weather_run(bare rm_fx_weather_bare FRAMES 610 SCENARIO bare)
expect_steps(bare "2|^key 0 next 2 left 600 \\| fog 0.000000 front 0.000000 rain 0.000000 brt 0.000000 mix 0.000000 wind -$"
                  "603|^key 2 next -1 left 0 \\| fog 0.000000 front 0.000000 rain 0.000000 brt 0.000000 mix 0.000000 wind -$")
e2e_expect_not("${bare_OUT}" "ERROR")

# ---- the drops, under the tester's fixed seed: at prob 0.4 about two
# bursts of 5 every five steps (400 of 1000 steps, well within 340 to 460),
# every drop as the spawner makes it, 150 to 250 alive at once.
weather_run(drops rm_fx_rain FRAMES 1003 SCENARIO drops)
step_line(drops 1001 line)
if(NOT line MATCHES "^drops ([0-9]+) bursts ([0-9]+) odd bursts 0 odd drops 0 most alive ([0-9]+)$")
  message(FATAL_ERROR "drops: ${line}")
endif()
set(drops ${CMAKE_MATCH_1})
set(bursts ${CMAKE_MATCH_2})
set(alive ${CMAKE_MATCH_3})
math(EXPR five "${bursts} * 5")
if(bursts LESS 340 OR bursts GREATER 460 OR NOT drops EQUAL five OR alive LESS 120 OR alive GREATER 300)
  message(FATAL_ERROR "drops: ${drops} drops in ${bursts} bursts, at most ${alive} alive")
endif()
# A drop found below the room goes, and its streak is still drawn that step
# (into a layer the tester made taller than the room).
weather_run(leaving rm_fx_rain_leaving FRAMES 4 SCENARIO leaving)
expect_steps(leaving "2|^drops left 0, the layer at the streak 255,255,255,255 beside it 0,0,0,0$")

# ---- the drop layer on llvmpipe: three drops held still over a picture of
# two flat halves (0x503010 and 0x4080A0, BGR). In the frame the streaks
# show the picture lightened by a tenth of white, and nothing else changes;
# the layer keeps the drops' alpha (its colour is written without it).
weather_run(layer rm_fx_rain_layer FRAMES 12 SCENARIO layer)
# Inside the streaks the picture plus 25 or 26 at alpha 255; outside, only
# the tenth of white in the colour, the alpha still 0 (with the alpha
# written, it would be the blend's 0.01: 2 or 3).
set(tenth "2[56],2[56],2[56],0")
expect_steps(layer "10|^layer inside 4[12],7[34],10[56],255 18[56],15[34],(89|90),255 4[12],7[34],10[56],255 outside ${tenth} ${tenth} ${tenth}$")
function(probe x y want)
  execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_pixel ${layer_FRAME} ${x} ${y}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  string(STRIP "${o}" o)
  string(REPLACE " " ";" o "${o}")
  list(SUBLIST o 2 3 rgb)
  foreach(i 0 1 2)
    list(GET rgb ${i} got)
    list(GET want ${i} w)
    math(EXPR d "${got} - ${w}")
    if(d LESS -2 OR d GREATER 2)
      message(FATAL_ERROR "layer: the pixel at ${x},${y} is ${rgb}, expected about ${want}")
    endif()
  endforeach()
endfunction()
# Left half 0x10,0x30,0x50 (RGB); right half 0xA0,0x80,0x40; plus 25.5.
probe(200 120 "42;74;106")
probe(100 470 "42;74;106")
probe(600 320 "186;154;90")
probe(220 120 "16;48;80")
probe(201 120 "16;48;80")  # a streak 1 pixel wide
probe(200 99 "16;48;80")   # from its y
probe(200 140 "16;48;80")  # to y + height
probe(100 400 "16;48;80")
probe(580 320 "160;128;64")
# A lost layer is made again at the next begin step, before the drops draw.
weather_run(lost rm_fx_rain FRAMES 8 SCENARIO lost)
expect_steps(lost "6|^after the begin step the layer exists yes, drops [0-9]+$")
e2e_expect_not("${lost_OUT}" "ERROR")
