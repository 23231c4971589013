# The platform levels' objects in the runner linked with the game's compiled
# code and the platform tester (runner/game_platform_tester.cpp, in the game
# flow's program): the default game's description with small fixture rooms
# after its own (blocks at known places), each run starting in one room with
# the tester placed first, on the fixed clock, with a play script for the
# keys. The tester prints in every Begin Step what the step before left
# ("> N p X Y hHSP vVSP jJUMP wWALK uUSELESS tTRANS nCOUNT | ..."); the
# checks below pick lines by step:
# - the player: both arrows, a jump and the short hop, up in mid-air, a
#   useless jump, the creep to a wall, a fast fall, an overlap without
#   speed, the wrap of rooms 1 and 17 and the respawn elsewhere, a room
#   without a spawn point, a cloud's lift;
# - the speed-change line: the crossings' swaps, at and onto its x, and the
#   V key of the debug mode in room 1 (and without a player);
# - blocks and hazards: a moved block's outline, the invisible wall, the
#   shooters' shots and the view, the spike wall's pace, its scramble, its
#   touch (the game's end) and a room without the flashing background;
# - achievements: the intended four, the cheat and a fifth, two in one
#   step, the counter and the cards' sprites;
# - the goal flag without rooms.
include(${CMAKE_CURRENT_LIST_DIR}/platform_common.cmake)

set(fx_rooms "")
fx_room(rm_fx_floor "300,504,objBlock" "208,504,objStart")
fx_room(rm_fx_line "215,0,objSpeedchange" "208,504,objStart")
fx_room(rm_fx_line_right "215,0,objSpeedchange" "222,504,objStart")
fx_room(rm_fx_fall "208,40,objStart")
fx_room(rm_fx_overlap "300,504,objBlock" "290,504,objStart")
fx_room(rm_fx_nostart "10,504,objPlayer")
fx_room(rm_fx_cloud "208,504,objStart" "208,480,objCloud")
fx_room(rm_fx_noplayer "200,0,objSpeedchange")
fx_room(rm_fx_polygon NOFLOOR "100,100,objBlock" "300,300,objwlock")
fx_room(rm_fx_shooters NOFLOOR VIEW "100,100,objDeadlyBlockShooter,kvl_RoomCC_fx_shooter_side_Create"
        "400,100,objDeadlyBlockShooter,kvl_RoomCC_fx_shooter_aimed_Create"
        "600,100,objDeadlyBlockShooter,kvl_RoomCC_fx_shooter_random_Create"
        "300,600,objDeadlyBlockShooter,kvl_RoomCC_fx_shooter_down_Create" "760,300,objDeadlyBlock")
fx_room(rm_fx_spike "0,0,objwarnbg" "208,504,objStart" "0,0,oSpike")
fx_room(rm_fx_spike_nobg "208,504,objStart" "0,0,oSpike")
fx_room(rm_fx_ach "0,0,objInput" "64,504,objStart" "200,0,objSpeedchange" "700,504,objEndB"
        "0,0,objAchievementManager")
fx_room(rm_fx_undecided "208,504,objStart" "220,504,objEnd")
# Room 17 as a plain platform room (its own content comes with its level).
fx_room(rn005 "208,504,objStart")
platform_rooms(REPLACE rn005)


# ---- the player
# Both arrows held from frame 3: no horizontal speed, no move.
platform_run(both rm_fx_floor FRAMES 12 SCRIPT "at 3\nkey down 37\nkey down 39\n")
expect_steps(both "4|^p 208 ${num} h0 " "11|^p 208 504.40 h0 v0 ")
# Up tapped on the ground at frame 5 (a jump of 7), released at once: the
# rise slows by 0.5 a step; up pressed again in mid-air at frame 10 makes no
# jump, and while held the rise slows by 0.2 only; from the top gravity alone.
platform_run(jump rm_fx_floor FRAMES 30 SCRIPT "at 5\nkey tap 38\nat 10\nkey tap 38\n")
expect_steps(jump "6|^p 208 504.40 h0 v0 " "7|v-7 " "8|v-6.50 " "11|v-5 " "12|v-4.80 " "13|v-4.30 " "21|v-0.30 "
             "22|v0.20 " "23|v0.40 ")
# Right held from frame 1: 3.5 a step to x 278, 2 pixels short of the wall at
# 300 (the mask ends 20 pixels right of x); the next step creeps the 2
# pixels and ends with no speed, and the player stays there.
platform_run(wall rm_fx_floor FRAMES 30 SCRIPT "at 1\nkey down 39\n")
expect_steps(wall "22|^p 278 504.40 h3.50 " "23|^p 280 504.40 h0 " "29|^p 280 504.40 h0 ")
# A fall from y 40 lands on the floor (the mask's foot at the block's top)
# with no speed left, however fast it came.
platform_run(fall rm_fx_fall FRAMES 80)
expect_steps(fall "68|^p 208 495.60 h0 v13.40 " "69|^p 208 503.60 h0 v0 " "79|^p 208 504.40 h0 v0 ")
# A player made overlapping a block stays where it is.
platform_run(overlap rm_fx_overlap FRAMES 6)
expect_steps(overlap "6|^p 290 504 h0 v0 ")
# The speed-change line at x 215: two steps right end exactly on it, where
# standing swaps nothing; a step right from it swaps (0, 5); three presses of
# up on the ground at jump speed 0 count three useless jumps and leave the
# player on the ground; two steps left cross back (7, 3); right again
# (0, 5). A player leaving the room by its side respawns at the spawn point
# with fresh values (no wrap outside rooms 1 and 17).
platform_run(line rm_fx_line FRAMES 180 SCRIPT "at 3\nkey down 39\nwait 2\nkey up 39\nat 20\nkey down 39\nwait 1\nkey up 39\nat 25\nkey tap 38\nkey tap 38\nkey tap 38\nat 40\nkey down 37\nwait 2\nkey up 37\nat 50\nkey down 39\n")
expect_steps(line "6|^p 215 504.40 h3.50 v0 j7 w3.50 u0 " "21|^p 215 504.40 h0 v0 j7 w3.50 u0 "
             "22|^p 218.50 504.40 h3.50 v0 j0 w5 u0 " "38|^p 218.50 504.40 h0 v0 j0 w5 u3 "
             "42|^p 213.50 504.40 h-5 v0 j7 w3 u3 " "43|^p 210.50 504.40 h-3 v0 j7 w3 u3 "
             "53|^p 216.50 504.40 h3 v0 j0 w5 u3 " "54|^p 221.50 504.40 h5 v0 j0 w5 u3 ")
expect_steps(line "168|^p 791.50 504.40 h5 v0 j0 w5 u3 " "169|^p 208 504 h0 v0 j7 w3.50 u0 t\"\" n1")
# Stepping left from x 218.5 onto the line's x exactly swaps too; a step on
# from it does not.
platform_run(onto rm_fx_line_right FRAMES 10 SCRIPT "at 3\nkey down 37\nwait 3\nkey up 37\n")
expect_steps(onto "5|^p 218.50 504.40 h-3.50 v0 j7 w3.50 " "6|^p 215 504.40 h-3.50 v0 j0 w5 "
             "7|^p 210 504.40 h-5 v0 j0 w5 ")
# Room 1 and room 17 wrap at their side edges: off the left to room_width -
# 20 with "l", past room_width - 10 to 0 with "r".
platform_run(wrap1 rAchievement FRAMES 40 SCRIPT "at 3\nkey down 37\n")
expect_steps(wrap1 "22|^p 1 504.40 h-3.50 v0 j7 w3.50 u0 t\"\" " "23|^p 780 504.40 h-3.50 v0 j7 w3.50 u0 t\"l\" ")
platform_run(wrap17 rn005 FRAMES 84 SCRIPT "at 3\nkey down 37\nat 70\nkey up 37\nkey down 39\n")
expect_steps(wrap17 "66|t\"l\" " "84|t\"lr\" ")
step_line(wrap17 84 last)
if(NOT last MATCHES "^p ([0-9.]+) " OR CMAKE_MATCH_1 GREATER 20)
  message(FATAL_ERROR "wrap17: not wrapped to x 0 on the right: ${last}")
endif()
# Without a spawn point a player that leaves the room is gone for good.
platform_run(nostart rm_fx_nostart FRAMES 20 SCRIPT "at 2\nkey down 37\n")
expect_steps(nostart "11|^p -18 " "12|^no player" "20|^no player")
# A cloud overlapping the standing player lifts it above itself (its foot
# at the cloud's top, 480) in the End Step; its speed stays.
platform_run(cloud rm_fx_cloud FRAMES 3)
expect_steps(cloud "2|^p 208 448.20 h0 v0.20 ")

# ---- the speed-change line's debug mode, in room 1
# V before the code does nothing; the player walks past the line at 200
# (0, 5) to x 215.5; "KQTV" then lets V walk the line 190, 180, back up to
# 370, down again; passing the player each way swaps its speeds; the label
# is drawn in red.
set(V "")
foreach(i RANGE 1 40)
  string(APPEND V "key tap 86\n")
endforeach()
platform_run(vkey rAchievement FRAMES 145 SCENARIO label SCRIPT "at 3\nkey tap 86\nkey down 39\nat 47\nkey up 39\nat 50\ntype \"KQTV\"\nkey tap 13\nat 60\n${V}")
string(REGEX MATCHALL "\n> [0-9]+ p [^ ]+ [^ ]+ [^ ]+ [^ ]+ j[^ ]+ w[^ ]+ [^|]*\\| line [0-9]+ debug 1" lines "\n${vkey_OUT}")
set(walk "")
set(last_line "")
set(swaps "")
set(last_speeds "")
foreach(l ${lines})
  string(REGEX MATCH "j([^ ]+) w([^ ]+) .*line ([0-9]+)" m "${l}")
  if(NOT CMAKE_MATCH_3 STREQUAL last_line)
    list(APPEND walk ${CMAKE_MATCH_3})
    set(last_line ${CMAKE_MATCH_3})
  endif()
  if(NOT "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}" STREQUAL last_speeds)
    list(APPEND swaps "${CMAKE_MATCH_3}:${CMAKE_MATCH_1}/${CMAKE_MATCH_2}")
    set(last_speeds "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}")
  endif()
endforeach()
list(JOIN walk " " walk)
if(NOT walk MATCHES "^200 190 180 190 200 210 220 230 240 250 .* 350 360 370 360 350 ")
  message(FATAL_ERROR "vkey: the line walked ${walk}")
endif()
list(JOIN swaps " " swaps)
if(NOT swaps STREQUAL "200:0/5 220:7/3 210:0/5")
  message(FATAL_ERROR "vkey: the swaps as the line passed the player at 215.5: ${swaps}")
endif()
expect_steps(vkey "45|line 200 debug 0" "145|label red")
# V in a room without a player does nothing, in debug mode too.
platform_run(noplayer rm_fx_noplayer FRAMES 10 SCENARIO "debug line" SCRIPT "at 3\nkey tap 86\nkey tap 86\n")
expect_steps(noplayer "10|^no player \\| line 200 debug 1")

# ---- blocks and hazards
# A block moved before its Step has its outline where it now is; the
# invisible wall is not drawn and keeps the outline of its place.
platform_run(polygon rm_fx_polygon FRAMES 3 SCENARIO polygon)
expect_steps(polygon "3|block 104 outline \\[4.0,\\[104.0,100.0\\],\\[136.0,100.0\\],\\[136.0,132.0\\],\\[104.0,132.0\\]\\]"
             "3|wall visible 0 outline \\[4.0,\\[300.0,300.0\\],\\[332.0,300.0\\],\\[332.0,332.0\\],\\[300.0,332.0\\]\\]")
# Shooters with the mouse rooms' settings, the cursor at (400, 400): sideways
# at 2 and aimed (1.5 towards the cursor, straight down) every second, both
# flags random (a speed from 1 to 3) every second, down at 0.2 every 0.2 s
# (12 steps), all at the shooter's lowered depth; the down shooter's blocks
# leave the view at its foot and go, a placed block that drifts out stays.
platform_run(shooters rm_fx_shooters FRAMES 130 SCENARIO shooters SCRIPT "mouse 400 400\n")
expect_steps(shooters "12|deadly fired 0 placed 1"
             "13|shot from 300,600: hs0 vs0.20 sp0.20 dir270 g0 detect1 depth-1000 \\| deadly fired 1 placed 1"
             "25|shot from 300,600" "61|shot from 100,100: hs2 vs0 sp2 dir0 g0 detect1 depth-1000"
             "61|shot from 400,100: hs0 vs1.50 sp1.50 dir270 g0 detect1 depth-1000"
             "61|shot from 600,100: hs${num} vs${num} sp(1|2)(\\.[0-9]+)? dir${num} g0 detect1 depth-1000"
             "121|shot from 100,100" "121|shot from 600,100" "130|placed 1$")
string(REGEX MATCHALL "shot from" shots "${shooters_OUT}")
list(LENGTH shots shots)
step_line(shooters 130 last)
string(REGEX MATCH "fired ([0-9]+)" m "${last}")
if(NOT shots EQUAL 16 OR NOT CMAKE_MATCH_1 LESS 10)
  message(FATAL_ERROR "shooters: ${shots} shots, ${CMAKE_MATCH_1} still there (the down shooter's leave the view)")
endif()
# The spike wall: from x 800 at 800 / 60 / room_speed a step; at 20 seconds
# every block takes a sprite of the random list, again at least a step and
# less than three seconds later.
platform_run(spike rm_fx_spike FRAMES 1300 SCENARIO spike)
expect_steps(spike "1|spike 800 depth -1000 speed 60" "2|spike 799.78 " "1200|spike 533.5[0-9] " "1201|spike 533.3[0-9] ")
string(REGEX MATCHALL "\n> ([0-9]+) [^\n]*block sprites([^\n]*)" scrambles "\n${spike_OUT}")
list(LENGTH scrambles n)
if(n LESS 3)
  message(FATAL_ERROR "spike: fewer than two scrambles:\n${scrambles}")
endif()
# (a slot with a sprite of its own prints its name: 44 is the tree panel's button)
set(list_sprites " 12 13 14 15 16 17 25 26 37 40 41 44 spr_tree_button 49 51 52 53 54 67 69 ")
set(previous "")
foreach(s ${scrambles})
  string(REGEX MATCH "> ([0-9]+) .*block sprites(.*)" m "${s}")
  set(at ${CMAKE_MATCH_1})
  string(REPLACE "ref sprite " "" sprites "${CMAKE_MATCH_2}")
  if(previous)
    math(EXPR gap "${at} - ${previous}")
    if(previous EQUAL 1 AND NOT at EQUAL 1201)
      message(FATAL_ERROR "spike: the first scramble at step ${at}, not after 20 seconds")
    endif()
    if(NOT previous EQUAL 1 AND (gap LESS 1 OR gap GREATER 181))
      message(FATAL_ERROR "spike: a scramble ${gap} steps after the one before")
    endif()
    string(STRIP "${sprites}" sprites)
    string(REPLACE " " ";" sprites "${sprites}")
    foreach(sprite ${sprites})
      if(NOT list_sprites MATCHES " ${sprite} ")
        message(FATAL_ERROR "spike: a block took sprite ${sprite}, not one of the list")
      endif()
    endforeach()
  endif()
  set(previous ${at})
endforeach()
# Touching the wall ends the game after the frame, with exit code 0.
platform_run(spike_touch rm_fx_spike FRAMES 400 SCENARIO spike SCRIPT "at 2\nkey down 39\n")
e2e_expect("${spike_touch_OUT}" "###game_end###0")
e2e_expect_not("${spike_touch_OUT}" "\n> 200 ")
# Without the flashing background the wall's drawing raises the engine's
# error, which ends the game.
platform_run(spike_nobg rm_fx_spike_nobg FRAMES 10 EXIT 1)
e2e_expect("${spike_nobg_OUT}" "Unable to find any instance for object index '92' name 'objwarnbg'"
           "kvl_Object_oSpike_Draw_0")

# ---- achievements, the player's values set at fixed steps (tester)
# Steps 5, 20, 40: 0 and 1 in one step (two pop-ups: the first leaves on the
# next step, the second stays), then 3, then 2 at the flag: the fourth writes
# "done" as the answer and the typed text. A card's sprite exists from the
# step after its pop-up; the counter is drawn from the first award, its
# outline green from the fourth; a pop-up gone has its sprite deleted.
platform_run(ach rm_fx_ach FRAMES 130 SCENARIO ach)
expect_steps(ach "6|ach 0 \\[000000\\] answer \"\" anti \"\" typed \"\" \\| counter white no green no"
             "7|ach 2 \\[110000\\] .* card y0 vs0 a0 no sprite \"You can't jump\" \\| card y0 vs0 a0 no sprite \"加速\""
             "8|card y0 vs0 a0 sprite \"You can't jump\" \\| card y-3 vs-3 a0 sprite \"加速\" \\| counter white yes green no"
             "22|ach 3 \\[110100\\] answer \"\"" "41|ach 4 \\[111100\\] answer \"done\" anti \"\" typed \"done\" .*green yes"
             "42|gone, its sprite deleted")
# The cheat: the flag touched at jump speed 0 first sets the cheat answer and
# anti-answer (the typed text "done."); the other three make four, with the
# cheat among them, and a fifth: neither clears the level.
platform_run(cheat rm_fx_ach FRAMES 110 SCENARIO cheat)
expect_steps(cheat "41|ach 1 \\[000010\\] answer \"uhbp\\(\\*131udBfzgou\" anti \"done.\" typed \"done.\""
             "82|ach 4 \\[110110\\] answer \"uhbp\\(\\*131udBfzgou\" anti \"done.\" typed \"done.\".*green yes"
             "101|ach 5 \\[110110\\] answer \"uhbp\\(\\*131udBfzgou\" anti \"done.\" typed \"done.\"")

# ---- a goal flag whose room settings name no room ends the game
platform_run(undecided rm_fx_undecided FRAMES 10 EXIT 1)
e2e_expect("${undecided_OUT}" "Room not decided." "kvl_Object_objEnd_Collision_objPlayer")
