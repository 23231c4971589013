# The bomb room, the mouse maze and the scenery objects in the runner linked
# with the game's compiled code and the level tester
# (runner/game_level_tester.cpp, in the game flow's program): the bomb room
# itself (a physics world: the knife is a body of it) and small fixture
# rooms after the game's own, each run starting in one room with the tester
# placed first, on the fixed clock, with play scripts for the mouse. The
# tester prints in every Begin Step what the step before left ("> N | knife X,Y
# s SPEEDx100 d DRAGGING | wall X,Y c COUNT g DRAGABLE r RED d DRAGGING points
# ... | cut PIECE@Y ... | warn COUNTT rspd ... | light DIR ANGLE COLOUR
# INTENSITY RANGE ... | box ANSWER ANTI typed TEXT | countdown ..."); the checks
# pick lines by step:
# - the knife: a drop on a screw cuts it (the knife back at its rest place,
#   the screw falling at 0.5 a step squared), a slide across one at speed
#   does not, an uncuttable caption ignores it, left alone it lies on its
#   shelf, let go in open space it falls out of the room and returns to the
#   shelf; a screw met again on its way down counts once;
# - the panel: not draggable until both screws and the wire are cut, left
#   where it is released far from its attach point, snapped within 16
#   pixels (also without being dragged), the defusing and the success 60
#   steps later; the trap's anti-answer and a second numbered caption;
# - the maze's guard: a wall puts the cursor back, a hazard restarts, the
#   wall first when both, jumps allowed before the start trigger and
#   punished after it (not through open space), the trigger's first 15
#   steps, the goal, an inactive and an active warp zone;
# - the scenery: gusts at both probabilities, the particles' end at 800, the
#   cloud's bob, the backgrounds' clock and lost surfaces, the sparks'
#   bursts, the flickering lights, rooms without lights or "TileTree", and
#   fifty trips in and out of the rooms with backgrounds, sparks and lights
#   that leave no surface, particle system, ds list or map or vertex format
#   behind.
include(${CMAKE_CURRENT_LIST_DIR}/platform_common.cmake)

set(fx_rooms "")
fx_room(rm_fx_point NOFLOOR "400,300,objAttachPoint")
fx_room(rm_fx_snap NOFLOOR "400,200,objWall" "400,270,objAttachPoint" "400,100,objAttachPoint")
# The maze: a wall from y 100 to 420 at x 300, a hazard at 500, a hazard
# under a wall at 700, the start trigger and the goal left of the wall, an
# active warp zone and one that waits a second right of it, a shooter on
# the second screen.
set(wall "")
foreach(y RANGE 100 388 32)
  list(APPEND wall "300,${y},objBlock")
endforeach()
fx_room(rm_fx_maze NOFLOOR VIEW WIDTH 1600 "0,0,objMouseAgainstWall" "0,0,objInput"
        "400,20,objCountdown,kvl_RoomCC_rMouse_countdown_Create" ${wall}
        "500,300,objDeadlyBlock" "700,300,objBlock" "700,300,objDeadlyBlock"
        "100,100,objMouseTrigger1" "100,450,objMouseTrigger2" "600,100,objMouseWarpZone"
        "600,450,objMouseWarpZone,kvl_RoomCC_rMouse_zone_wait_Create" "780,200,objDeadlyBlockShooter,kvl_RoomCC_rMouse_shooter_Create")
fx_room(rm_fx_wind NOFLOOR "0,0,objWind")
fx_room(rm_fx_cloud NOFLOOR "300,200,objCloud")
fx_room(rm_fx_bg NOFLOOR "0,0,objCloudBg" "0,0,objSkyBg" "400,300,objSparker")
fx_room(rm_fx_flicker NOFLOOR "0,0,obj_lighting_init" "100,100,obj_light,kvl_RoomCC_rBomb_light_b_Create"
        "700,100,obj_light,kvl_RoomCC_rBomb_light_a_Create" "0,0,objLightSpark")
fx_room(rm_fx_dark NOFLOOR "0,0,objLightSpark" "0,0,objWind_old")
platform_rooms()
# The game's own cloud, not the platform tests' block-sized stand-in.
file(COPY ${CONTENT_DIR}/objects.wadkit DESTINATION ${WORK})

macro(level_run name room)
  platform_run(${name} ${room} TESTER obj_level_tester ${ARGN})
endmacro()
function(expect_no_error name)
  e2e_expect_not("${${name}_OUT}" "ERROR")
endfunction()
# The number after PREFIX in the tester's line of STEP.
function(step_number name step prefix out)
  step_line(${name} ${step} line)
  if(NOT line MATCHES "${prefix}(-?[0-9]+)")
    message(FATAL_ERROR "${name}, step ${step}: no \"${prefix}\" in \"${line}\"")
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
function(expect_between what value low high)
  if(value LESS low OR value GREATER high)
    message(FATAL_ERROR "${what}: ${value} is outside ${low}..${high}")
  endif()
endfunction()

# cut(OUT FRAME X Y): from FRAME, the knife taken at its rest place, carried
# to (X, Y) and let go there.
function(cut out at x y)
  set(${out} "${${out}}at ${at}\nmouse 600 300\nwait 1\nbutton down 1\nwait 2\nmouse ${x} ${y}\nwait 3\nbutton up 1\n"
      PARENT_SCOPE)
endfunction()
# press(OUT FRAME X Y TO_X TO_Y): the panel pressed at (X, Y), dragged to
# (TO_X, TO_Y) and released.
function(press out at x y tx ty)
  set(${out} "${${out}}at ${at}\nmouse ${x} ${y}\nwait 1\nbutton down 1\nwait 1\nmouse ${tx} ${ty}\nwait 2\nbutton up 1\n"
      PARENT_SCOPE)
endfunction()
# The knife lies on its shelf at its rest place (a little into it: the
# physics world's skin round the shapes).
set(rest "knife 600,299.[89][0-9] s 0 d 0")

# ---- the knife: (where it is let go, how) -> the cut
# Let go still on the first screw (frame 6): the screw falls, 0.5 a step
# squared from 156, the panel's count drops, the knife is back at rest.
set(screw "")
cut(screw 2 336 156)
level_run(screw rBomb FRAMES 30 SCRIPT "${screw}")
expect_steps(screw "9|knife 336.00,15[56].[0-9]+ s 3 d 1 \\| wall 400,200 c 2 "
             "10|${rest} \\| wall 400,200 c 1 g 0 r 0 d 0 points 440 \\| cut objNut@156.50 \\|"
             "11|cut objNut@157.50 " "12|cut objNut@159 " "13|cut objNut@161 " "20|cut objNut@189 ")
expect_no_error(screw)
# Sliding across the same screw at 3 pixels a step (put there at step 20):
# no cut, however long it lies across it.
level_run(slide rBomb FRAMES 40 SCENARIO slide)
expect_steps(slide "21|knife 292.99,156.03 s 300 d 0" "39|knife 346.06,161.22 s 295 d 0 \\| wall 400,200 c 2 ")
e2e_expect_not("${slide_OUT}" "cut objNut")
# A screw is cut once: the knife laid still on the falling screw twice more
# (steps 20 and 24) leaves the count at 1 and the panel fixed.
set(twice "")
cut(twice 2 336 156)
level_run(twice rBomb FRAMES 40 SCENARIO twice SCRIPT "${twice}")
expect_steps(twice "21|knife 336.00,189.03 s 3 d 0 \\| wall 400,200 c 1 g 0 " "25|knife 336.00,216.03 "
             "39|wall 400,200 c 1 g 0 r 0 ")
# The caption "cut" is not cuttable: the knife lies on it and it stays.
set(caption "")
cut(caption 2 80 480)
level_run(caption rBomb FRAMES 20 SCRIPT "${caption}")
expect_steps(caption "12|knife 80,48[0-9.]+ s [0-9]+ d 0 \\| wall 400,200 c 2 g 0 r 0 d 0 points 440 \\| warn 0 ")
e2e_expect_not("${caption_OUT}" "cut objCuttableText")
# "down the red line" cut alone sets bit 2: the anti-answer is the caption;
# the caption "cut" made cuttable with bit 3 and cut too puts the filler back.
set(bits "")
cut(bits 2 100 540)
cut(bits 20 80 480)
level_run(two_bits rBomb FRAMES 32 SCENARIO two_bits SCRIPT "${bits}")
expect_steps(two_bits "9|warn 0 .* box \"\" \"6539557\\*\\(&\\)G\\)WO\" "
             "10|cut objCuttableText@530.50 \\| warn 4 .* box \"\" \"down the red line\" "
             "28|cut objCuttableText@625 objCuttableText@470.50 \\| warn 12 .* box \"\" \"6539557\\*\\(&\\)G\\)WO\" ")
# Left alone, the knife lies still on its shelf; let go in open space, it
# falls out of the room and comes back to rest on the shelf.
level_run(still rBomb FRAMES 120)
expect_steps(still "2|${rest}" "119|${rest}")
set(drop "")
cut(drop 2 700 420)
level_run(out rBomb FRAMES 200 SCRIPT "${drop}")
string(REGEX MATCHALL "knife 700,6[0-9][0-9][.0-9]* " low "${out_OUT}")
string(REGEX MATCHALL "\n> ([0-9]+) \\| ${rest}" back "${out_OUT}")
list(LENGTH low low)
list(LENGTH back back)
if(low EQUAL 0 OR back LESS 20)
  message(FATAL_ERROR "out: the knife did not leave the room (${low} lines below 600) and come back to rest (${back} at rest)")
endif()
expect_steps(out "199|${rest}")

# ---- the panel: pressed before any cut (it stays), the screws cut, pressed
# again (the wire holds it), the wire cut, dragged to 360 (too far: it stays
# and the point is there), then to 430, where it snaps onto the point at 440.
set(panel "")
press(panel 2 400 220 400 300)
cut(panel 10 336 156)
cut(panel 20 464 244)
press(panel 30 400 220 400 300)
cut(panel 40 562 200)
press(panel 60 400 220 400 360)
press(panel 80 400 360 400 430)
level_run(panel rBomb FRAMES 150 SCRIPT "${panel}")
expect_steps(panel "6|wall 400,200 c 2 g 0 r 0 d 0 " "29|wall 400,200 c 0 g 1 r 0 d 0 " "35|wall 400,200 c 0 g 1 r 0 d 0 "
             "48|wall 400,200 c 0 g 1 r 1 d 0 .* sparkers 1 "
             "64|wall 400,360 c 0 g 1 r 1 d 1 " "70|wall 400,360 c 0 g 1 r 1 d 0 points 440 "
             "84|wall 400,430 c 0 g 1 r 1 d 1 points 440 ")
# Released at 430 (frame 85): at the end of that step it snaps, the lights
# go black and turn no more, the sparks go, the countdown stops, tutorial
# "V" starts; 60 steps later the lights are white and green, the box holds
# "done" and sound 5 plays.
set(black "light -90 60 00000000 1 1430 \\| light 90 160 00000000 2 3000")
expect_steps(panel "85|wall 400,430 c 0 g 1 r 1 d 1 points 440 \\| .*warn 0 rspd 2 alarm -1 "
             "86|wall 400,440 c 0 g 0 r 1 d 0 \\| .*warn 0 rspd 0 alarm 60 \\| ${black} \\| sparkers 0 \\| box \"\" .* diffused 1 bomb 0 effective 1 \\| tutorial$"
             "145|alarm 1 \\| ${black} \\| .* typed \"\" .* diffused 1 "
             "146|alarm 0 \\| light -90 60 ff0bff07 1 1430 \\| light 90 160 ffffffff 2 3000 \\| sparkers 0 \\| box \"done\" \"6539557\\*\\(&\\)G\\)WO\" typed \"done\" \\| countdown ([0-9]+) diffused 1 .* \\| sound 5$")
step_number(panel 86 "countdown " frozen)
step_number(panel 149 "countdown " later)
if(NOT frozen EQUAL later)
  message(FATAL_ERROR "panel: the countdown went on after the defusing (${frozen}, then ${later})")
endif()
# A panel lying within 16 pixels of a point of its group snaps at the end of
# the first step, dragged or not; the farther point stays.
level_run(snap rm_fx_snap FRAMES 4)
expect_steps(snap "2|wall 400,270 c 2 g 0 r 0 d 0 points 100$")
# The attach point shows only in debug mode (bit 0 of the header's first
# word clear): a red dot at its place, else nothing.
level_run(point rm_fx_point FRAMES 3)
set(saved "${description}")
string(REPLACE " quiet=1 " " quiet=0 " description "${description}")
level_run(point_debug rm_fx_point FRAMES 3)
set(description "${saved}")
execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_pixel ${point_FRAME} 400 300 OUTPUT_VARIABLE plain)
execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_pixel ${point_debug_FRAME} 400 300 OUTPUT_VARIABLE debug)
if(NOT plain MATCHES "^800 608 0 0 0 255" OR NOT debug MATCHES "^800 608 255 0 0 255")
  message(FATAL_ERROR "the attach point: without debug mode ${plain}, with it ${debug}")
endif()

# ---- the maze's guard, the trigger and the goal. The window sits at
# (112, 80) of the virtual desktop: display = room + (112, 80) at view 0.
set(maze "mouse 200 150
at 5
mouse 110 110
at 7
mouse 200 150
at 9
mouse 310 150
at 12
mouse 400 150
at 14
mouse 200 150
at 16
mouse 110 460
at 18
mouse 200 150
at 30
mouse 110 110
at 33
mouse 200 150
at 36
mouse 110 460
at 39
mouse 200 150
at 42
mouse 240 150
at 44
mouse 260 150
at 46
mouse 340 150
")
level_run(maze rm_fx_maze FRAMES 50 SCRIPT "${maze}")
expect_steps(maze
  # on the trigger in its first 15 steps: nothing
  "7|guard 222,190 110,110 mouse 110,110 display 222,190 view 0 \\| start 0 "
  # on the wall: the cursor put back to its last clear place, no restart
  "10|guard 312,230 200,150 mouse 310,150 display 422,230 "
  "11|guard 312,230 200,150 mouse 200,150 display 312,230 "
  # a jump across the wall before the trigger is passed: allowed
  "14|guard 512,230 400,150 mouse 400,150 "
  # the goal before the trigger: inert
  "18|guard 222,540 110,460 .* \\| start 1 \\| goal "
  # the trigger after its 15 steps: armed
  "32|countdown 8998 diffused 0 bomb 0 effective 1 \\| sound 16 \\| guard 222,190 110,110 .* view 0 \\| goal "
  # the goal: the countdown defused, silence, sound 5, "done" (the play
  # script's own typed text replaces keyboard_string in a replayed frame)
  "38|box \"done\" \"\" typed \"\" \\| countdown [0-9]+ diffused 1 bomb 0 effective 1 \\| sound 5 \\| guard 222,540 110,460 .* view 0 \\| zone"
  # 40 and 20 display pixels through open space: no restart
  "46|guard 372,230 260,150 mouse 260,150 ")
# 80 display pixels across the wall once armed: the room starts again.
e2e_expect_in_order("the armed jump" "${maze_OUT}" "\n> 47 " "\n> tester made at frame 47 ")
string(REGEX MATCHALL "tester made" made "${maze_OUT}")
list(LENGTH made made)
if(NOT made EQUAL 2)
  message(FATAL_ERROR "maze: the room started ${made} times, expected twice")
endif()
# A hazard restarts the room at once; on a hazard under a wall the wall
# wins (the cursor put back).
level_run(hazard rm_fx_maze FRAMES 20 SCRIPT "mouse 200 150\nat 3\nmouse 710 310\nat 6\nmouse 200 450\nat 9\nmouse 510 310\nwait 1\nmouse 200 450\n")
expect_steps(hazard "4|guard 312,230 200,150 mouse 710,310 " "5|guard 312,230 200,150 mouse 200,150 ")
e2e_expect_in_order("the hazard" "${hazard_OUT}" "\n> 10 " "\n> tester made at frame 10 " "\n> 1 ")
string(REGEX MATCHALL "tester made" made "${hazard_OUT}")
list(LENGTH made made)
if(NOT made EQUAL 2)
  message(FATAL_ERROR "hazard: the room started ${made} times, expected twice")
endif()
# The warp zones: armed at 21; the zone that waits a second ignores the
# cursor at 27; entered again once active (120 steps after its Create) it
# moves the view 800 pixels, with no restart, and the block the shooter
# fired at step 90 goes (the placed ones stay); left behind by the view, the
# zone that waits waits again.
level_run(warp rm_fx_maze FRAMES 140 SCRIPT "mouse 200 150\nat 20\nmouse 110 110\nat 22\nmouse 200 450\nat 26\nmouse 610 460\nat 28\nmouse 200 450\nat 125\nmouse 610 460\n")
expect_steps(warp "28|guard 722,540 610,460 mouse 610,460 display 722,540 view 0 \\| goal \\| zone 0 0.30 \\| zone 1 1 \\| hazards 2$"
             "91|view 0 \\| goal \\| zone 0 0.30 \\| zone 1 1 \\| hazards 3$" "121|view 0 \\| goal \\| zone 1 1 \\| zone 1 1 \\| hazards 3$"
             "127|guard 722,540 1410,460 mouse 1410,460 display 722,540 view 800 \\| goal \\| zone 0 0.30 \\| zone 1 1 \\| hazards 2$")
e2e_expect_not("${warp_OUT}" "tester made at frame [1-9]")

# ---- the scenery
# Gusts: at prob 0.001 a few in 3000 steps, at 0.5 about every other step;
# no particle is seen past 810 (it goes in the first Step past 800).
level_run(wind rm_fx_wind FRAMES 3000)
level_run(wind_half rm_fx_wind FRAMES 600 SCENARIO prob_half)
step_number(wind 3000 "wind made " rare)
expect_between("gusts in 3000 steps at 0.001" ${rare} 0 12)
step_number(wind_half 600 "wind made " often)
expect_between("gusts in 600 steps at 0.5" ${often} 255 345)
step_number(wind_half 600 " alive " alive)
expect_between("gusts alive after 600 steps at 0.5" ${alive} 30 80)
foreach(run wind wind_half)
  string(REGEX MATCHALL "maxx [0-9]+" far "${${run}_OUT}")
  foreach(m ${far})
    string(REPLACE "maxx " "" m "${m}")
    expect_between("${run}: a particle's x" ${m} -20 810)
  endforeach()
endforeach()
# The cloud: pinned at x 300, never more than 3 pixels from 200, the same
# height every 120 steps (y x 1000 in the line).
level_run(cloud rm_fx_cloud FRAMES 250)
step_line(cloud 5 at5)
step_line(cloud 125 at125)
step_line(cloud 245 at245)
string(REGEX REPLACE " span.*" "" at5 "${at5}")
string(REGEX REPLACE " span.*" "" at125 "${at125}")
string(REGEX REPLACE " span.*" "" at245 "${at245}")
if(NOT at5 STREQUAL at125 OR NOT at5 STREQUAL at245 OR NOT at5 MATCHES "cloud 300 ")
  message(FATAL_ERROR "cloud: not periodic at 120 steps: ${at5} / ${at125} / ${at245}")
endif()
expect_steps(cloud "249|cloud 300 [0-9]+ span 19[7-9][0-9][0-9][0-9]\\.\\.20[0-3][0-9][0-9][0-9]$")
step_line(cloud 249 last)
string(REGEX MATCH "span ([0-9]+)\\.\\.([0-9]+)" span "${last}")
expect_between("the cloud's lowest y x 1000" ${CMAKE_MATCH_1} 197000 200000)
expect_between("the cloud's highest y x 1000" ${CMAKE_MATCH_2} 200000 203000)
# The backgrounds count seconds and make a lost surface again at once; the
# sparks burst 10 to 25 particles 300 to 540 steps apart.
level_run(bg rm_fx_bg FRAMES 1200 SCENARIO lost)
expect_steps(bg "61|bg objCloudBg time 1000 surf ref surface 3 1 \\| bg objSkyBg time 1000 surf ref surface 4 1 "
             "10|surface 1 1 .*surface 2 1" "11|surface 3 1 .*surface 4 1")
expect_no_error(bg)
set(bursts "")
string(REGEX MATCHALL "\n> [0-9]+ [^\n]* sparker alarm [0-9]+ particles [0-9]+" lines "${bg_OUT}")
set(before 0)
set(last_burst 0)
foreach(line ${lines})
  string(REGEX MATCH "> ([0-9]+) .* alarm ([0-9]+) particles ([0-9]+)" m "${line}")
  set(step ${CMAKE_MATCH_1})
  set(n ${CMAKE_MATCH_3})
  if(n GREATER before)
    math(EXPR made "${n} - ${before}")
    math(EXPR gap "${step} - ${last_burst}")
    expect_between("a burst's particles" ${made} 10 25)
    expect_between("the steps to a burst" ${gap} 300 541)
    expect_between("the next burst's alarm" ${CMAKE_MATCH_2} 299 539)
    list(APPEND bursts ${step})
    set(last_burst ${step})
  endif()
  set(before ${n})
endforeach()
list(LENGTH bursts bursts)
if(bursts LESS 2)
  message(FATAL_ERROR "bg: ${bursts} bursts of sparks in 1200 steps")
endif()
# The flickering lights: out (0) with chance 4/101 a step, back at 1.3 with
# 23/101 of the rest; over 600 steps they are out about a sixth of the time.
level_run(flicker rm_fx_flicker FRAMES 600)
string(REGEX MATCHALL "intensity 0 \\| intensity 0\n" out "${flicker_OUT}")
string(REGEX MATCHALL "intensity 1.30 \\| intensity 1.30\n" on "${flicker_OUT}")
string(REGEX MATCHALL "> [0-9]+ \\| intensity [0-9.]+ \\| intensity [0-9.]+\n" all "${flicker_OUT}")
list(LENGTH out out)
list(LENGTH on on)
list(LENGTH all all)
math(EXPR other "${all} - ${out} - ${on}")
expect_between("steps with the lights out" ${out} 40 160)
expect_between("steps at 2, before the first change" ${other} 0 40)
# No light, no "TileTree" layer: nothing happens, nothing fails; the wind's
# time grows 0.01 a step.
level_run(dark rm_fx_dark FRAMES 30)
expect_steps(dark "30|^\\| wind_old time 29 layer ref layer -1$")
expect_no_error(dark)
# Fifty trips out of a room and back, one step in each: the room with the
# backgrounds and the sparks, and the bomb room with its lights, the same
# surfaces, particle systems and types, ds lists and maps and vertex formats
# alive after them as before (the lit room's world: its lists, its map of
# vertex arrays and its vertex format; counted in the lit room too).
foreach(case "trips|rm_fx_bg|rBomb" "trips_bomb|rm_fx_point|rBomb" "trips_point|rm_fx_bg|rm_fx_point"
             "trips_lit|rBomb|rm_fx_bg")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 home)
  list(GET case 2 away)
  level_run(${name} ${home} FRAMES 400 SCENARIO trips ENV LEVEL_HOME=${home} LEVEL_AWAY=${away})
  string(REGEX MATCH "> at home: ([^\n]*)" first "${${name}_OUT}")
  set(first "${CMAKE_MATCH_1}")
  string(REGEX MATCH "> after 50 trips: ([^\n]*) sparkers" after "${${name}_OUT}")
  set(after "${CMAKE_MATCH_1}")
  if(first STREQUAL "" OR NOT first STREQUAL after)
    message(FATAL_ERROR "${name}: before the trips ${first}, after them ${after}")
  endif()
endforeach()
if(NOT trips_lit_OUT MATCHES "> at home: [^\n]* lists [1-9]")
  message(FATAL_ERROR "trips_lit: the bomb room's world lists are not counted:\n${trips_lit_OUT}")
endif()
