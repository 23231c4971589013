# The second chapter's doors, goals and warps, the fatal error countdown and
# the background circles and falling characters, in the runner linked with
# the game's compiled code and the chapter tester
# (runner/game_chapter_tester.cpp, in the game flow's program): small
# fixture rooms after the game's own, each run starting in one room with the
# tester placed first, on the fixed clock, with play scripts for the keys
# and the mouse. The tester prints in every Begin Step what the step before
# left ("> N p X Y | ..."); the checks pick lines by step.
include(${CMAKE_CURRENT_LIST_DIR}/platform_common.cmake)

set(fx_rooms "")
fx_room(rm_fx_door "0,0,objInput" "208,504,objStart" "300,472,objDoor")
fx_room(rm_fx_door_spike "0,0,objwarnbg" "0,0,objInput" "0,0,oSpike" "600,472,objDoor")
fx_room(rm_fx_mouse NOFLOOR "0,0,objInput" "100,100,objDoor2" "400,100,objDoor3")
fx_room(rm_fx_door5 "0,0,objInput" "208,504,objStart" "200,472,objDoor5,kvl_RoomCC_fx_door5_Create")
fx_room(rm_fx_doorE "0,0,objInput" "208,504,objStart" "200,472,objDoorE")
fx_room(rm_fx_goal_fail "0,0,objInput" "208,504,objStart" "220,504,objEnd,kvl_RoomCC_fx_goal_fail_Create")
fx_room(rm_fx_glitch "0,0,objInput" "208,504,objStart" "220,504,objEndC")
fx_room(rm_fx_warp "208,504,objStart" "220,504,objWarp")
fx_room(rm_fx_flag "0,0,objInput" "208,504,objStart" "220,504,objEndB" "0,0,objAchievementManager" "600,0,objSpeedchange")
fx_room(rm_fx_flee WIDTH 20000 "0,0,objConsole" "0,0,objInput" "208,504,objStart" "600,472,objDoor4" "0,0,objn04bg")
fx_room(rm_fx_nodoor_player NOFLOOR "300,472,objDoor" "300,300,objDoor5" "400,472,objDoor4" "500,504,objEndC")
fx_room(rm_fx_countdown "400,100,objCountdown,kvl_RoomCC_fx_countdown_Create" "0,0,objDrop")
fx_room(rm_fx_countdown_idle VIEW "400,100,objCountdown,kvl_RoomCC_fx_countdown_idle_Create")
fx_room(rm_fx_circles NOFLOOR "0,0,objBgCircleGen")
fx_room(rm_fx_drops NOFLOOR "400,0,objDrop")
platform_rooms()

macro(chapter_run name room)
  platform_run(${name} ${room} TESTER obj_chapter_tester ${ARGN})
endmacro()

# ---- doors, goals and warps: (object, state, input) -> effect
# The spike room's door reached by the player runs the answer box's User
# Defined 0 (the fixture's record names no room: the box says so).
chapter_run(door rm_fx_door FRAMES 30 SCRIPT "at 2\nkey down 39\n")
e2e_expect("${door_OUT}" "Driftglass: the answer box has no room to go on to")
e2e_expect_not("${door_OUT}" "no room to go back to")
# Reached by the spike wall first: the wall goes and, 3 seconds later, the
# anti-answer (User Defined 1) runs, once.
chapter_run(door_spike rm_fx_door_spike FRAMES 840)
expect_steps(door_spike "651|door alarm -1 spikes 1" "652|door alarm 180 spikes 0" "832|door alarm 0 spikes 0")
e2e_expect_in_order("the spike at the door" "${door_spike_OUT}" "\n> 831 " "no room to go back to" "\n> 832 ")
e2e_expect_not("${door_spike_OUT}" "no room to go on to")
# The mouse doors: a click off the door does nothing; hovering, a press held
# for six steps fires once.
chapter_run(mouse rm_fx_mouse FRAMES 30 SCRIPT "mouse 300 130\nat 3\nbutton click 1\nat 6\nmouse 120 130\nat 8\nbutton down 1\nat 14\nbutton up 1\n")
expect_steps(mouse "7|mouse door 30 selecting 0" "8|mouse door 30 selecting 1 \\| mouse door 31 selecting 0")
string(REGEX MATCHALL "no room to go on to" fired "${mouse_OUT}")
list(LENGTH fired fired)
e2e_expect_in_order("the hovered press" "${mouse_OUT}" "\n> 8 " "no room to go on to" "\n> 10 ")
if(NOT fired EQUAL 1)
  message(FATAL_ERROR "mouse: a held press fired ${fired} times")
endif()
# The redacted door and the last door, with Enter: not repaired, room 3
# (both); repaired through objDoor5 (the last door is its child), objDoor5
# goes to its rnext and the last door removes itself without a room change.
chapter_run(door5 rm_fx_door5 FRAMES 30 SCRIPT "at 5\nkey tap 13\n")
chapter_run(door5_fixed rm_fx_door5 FRAMES 30 SCENARIO repair SCRIPT "at 15\nkey tap 13\n")
chapter_run(doorE rm_fx_doorE FRAMES 30 SCRIPT "at 5\nkey tap 13\n")
chapter_run(doorE_fixed rm_fx_doorE FRAMES 30 SCENARIO repair SCRIPT "at 15\nkey tap 13\n")
foreach(run door5 doorE)
  expect_steps(${run} "1|repaired 0 colliding 0" "4|repaired 0 colliding 1")
  e2e_expect("${${run}_OUT}" "Driftglass: rWarning starts")
  expect_steps(${run}_fixed "11|repaired 1 colliding 1")
  e2e_expect_not("${${run}_fixed_OUT}" "rWarning")
endforeach()
e2e_expect("${door5_fixed_OUT}" "Driftglass: rn002 starts")
expect_steps(doorE_fixed "16|redacted" "17|^p 208 504.40$" "30|^p 208 504.40$")
# The flag that fails the level runs the anti-answer (the flag with roomTo
# is e2e_game_platform_levels' jump, the one with neither
# e2e_game_platform's "Room not decided.").
chapter_run(goal_fail rm_fx_goal_fail FRAMES 20)
e2e_expect("${goal_fail_OUT}" "Driftglass: the answer box has no room to go back to")
# The glitch flag, walked into: a new pop-up of random characters at every
# step of contact (title, text, then sprite drawn from the seed), the player
# pushed back 5 pixels each time.
chapter_run(glitch rm_fx_glitch FRAMES 12 SCRIPT "at 2\nkey down 39\n")
expect_steps(glitch "2|^p 203 504.20 \\| card \"\\+7m7~pl&eil%j\" \"/2rd\\*\\+lk5twgo2!"
             "4|^p 201.50 504.40 \\| card \"d\\]x#1#mil\\$3%y\" \"8\\]\\*81\\$ehhl")
# The flag that awards by the jump, touched at jump speed exactly 1: unable
# to jump, the cheat's achievement (entry 4) and answer.
chapter_run(flag rm_fx_flag FRAMES 4 SCENARIO jump1)
expect_steps(flag "2|cleared 0 0 0 0 1 0 answer \"uhbp\\(\\*131udBfzgou\"")
# The warp without settings goes to room 0.
chapter_run(warp rm_fx_warp FRAMES 8 EXIT 1)
e2e_expect("${warp_OUT}" "Driftglass: r000 starts")
# Without a player the doors and the glitch flag step and draw; the fleeing
# door reads no player.
chapter_run(nodoor_player rm_fx_nodoor_player FRAMES 5)
expect_steps(nodoor_player "5|^no player \\| door alarm -1 spikes 0 \\| redacted repaired 0 colliding 0 \\| flee x 400 times 0 ")

# ---- the fleeing door, a scripted walk of 50 pixels a step (Enter tapped
# every 4 frames ends the console's waits and takes the door at the end)
set(enter "")
foreach(i RANGE 1 350)
  string(APPEND enter "key tap 13\nwait 3\n")
endforeach()
chapter_run(walk rm_fx_flee FRAMES 1400 SCENARIO walk SCRIPT "${enter}")
# +300 a flee; the loop and lx only at the third; a dialogue every 2000
# pixels from there while now_play < 6, each driving the background.
expect_steps(walk "9|flee x 900 times 1 lx 0 now 0 rest 0 alarm -1 snd undefined \\| bg 0 0"
             "21|^p 1208 [^|]*\\| flee x 1500 times 3 lx 1208 now 0 rest 0 alarm 1 snd undefined"
             "22|alarm 0 snd [0-9]+ " "27|flee x 1800 times 4 lx 1208 ")
set(dialogues "")
string(REGEX MATCHALL "\n> [0-9]+ p [0-9]+ [^|]*\\| flee [^|]* lx [0-9]+ now [0-9]+ [^|]*\\| bg [0-9]+ [0-9]+" lines "\n${walk_OUT}")
set(last "")
foreach(l ${lines})
  string(REGEX MATCH "lx ([0-9]+) now ([0-9]+) .*bg ([0-9]+) ([0-9]+)" m "${l}")
  set(now "${CMAKE_MATCH_2}:${CMAKE_MATCH_1}:${CMAKE_MATCH_3}/${CMAKE_MATCH_4}")
  if(NOT now STREQUAL last)
    list(APPEND dialogues ${now})
    set(last ${now})
  endif()
endforeach()
list(JOIN dialogues " " dialogues)
if(NOT dialogues STREQUAL "0:0:0/0 0:1208:0/0 1:3208:1/0 2:5208:1/5 3:7208:1/10 4:9208:1/20 5:11208:1/30 6:13208:666/40")
  message(FATAL_ERROR "walk: the dialogues (now:lx:state/release) ${dialogues}")
endif()
e2e_expect_in_order("the six dialogues" "${walk_OUT}" "Console: The door moved again." "Console: Four thousand pixels"
                    "Console: WARNING: the room" "Console: The letters keep falling" "Console: Almost there."
                    "Console: This is the end of the room." "Driftglass: rWarning starts")
# The rest: the flee that takes x + 60 past 20000 (x 19800 + 300) puts the
# door at 19876 for good; the last flee before it left 19800 (x + 60 below).
string(REGEX MATCH "\n> [0-9]+ [^\n]*flee x 19800 [^\n]*rest 0" before "\n${walk_OUT}")
string(REGEX MATCH "\n> [0-9]+ [^\n]*flee x 19876 [^\n]*rest 1" rest "\n${walk_OUT}")
string(REGEX MATCH "flee x (1[0-9]+|[2-9][0-9]+) [^\n]*rest 1" wrong "${walk_OUT}")
if(NOT before OR NOT rest OR NOT wrong MATCHES "^flee x 19876 ")
  message(FATAL_ERROR "walk: no rest at 19876 after 19800:\n${before}\n${rest}")
endif()
# Two flees in one step (the Step's, then the collision where the door
# lands on the player) count through 3: the loop starts once.
chapter_run(double rm_fx_flee FRAMES 20 SCENARIO double)
expect_steps(double "15|flee x 1200 times 2 " "16|^p 1510 [^|]*\\| flee x 1800 times 4 lx 1510 now 0 rest 0 alarm 1 "
             "17|alarm 0 snd [0-9]+ ")

# ---- the fatal error countdown
# The clock text.
chapter_run(clock rm_fx_countdown_idle FRAMES 2 SCENARIO clock)
e2e_expect_in_order("the clock" "${clock_OUT}" "> clock 30 \"00:00:30\"" "> clock 29.40 \"00:00:29\""
                    "> clock 0.50 \"00:00:00\"" "> clock -3 \"00:00:0-3\"" "> clock 100 \"00:00:100\"")
# One second to go on the fixed clock: the explosion on the first step at or
# below 0, once: the white screen, the depth, everything frozen but the
# countdown (the blocks and the falling character), the restart 180 steps
# later with the room's instances made again.
chapter_run(countdown rm_fx_countdown FRAMES 250 SCENARIO explode)
expect_steps(countdown "2|^no player \\| countdown 0.98 bomb 0 depth 0 at 400,100 alarms -1,-1 blocks 25 [^|]*\\| drops 1 [^|]*\\| pixels 000000 000000"
             "60|countdown 0.02 bomb 0 "
             "61|countdown -0.00 bomb 1 depth -100000000 at 400,100 alarms 180,-1 blocks 0 console 0 \\| pixels ffffff ffffff"
             "62|countdown -0.02 bomb 1 [^|]* alarms 179,-1 blocks 0 [^|]*\\| pixels ffffff ffffff"
             "240|countdown -2.98 bomb 1 [^|]* alarms 1,-1 blocks 0 "
             "242|countdown 0.98 bomb 0 depth 0 at 400,100 alarms -1,-1 blocks 25 ")
e2e_expect_in_order("the restart" "${countdown_OUT}" "\n> 240 " "> tester made at frame 240" "\n> 241 ")
# Not effective and jumping: a frame of 1.5 s and one of -0.5 s leave the
# count as it was; alarm 1 jumps within [100, 700) of the view and
# [100, 500).
chapter_run(stall rm_fx_countdown_idle FRAMES 100 SCENARIO stall)
expect_steps(stall "10|countdown 0.85 " "11|countdown 0.85 " "20|countdown 0.70 " "21|countdown 0.70 " "22|countdown 0.68 "
             "30|at 400,100 alarms -1,1 " "31|alarms -1,30 " "100|countdown -0.62 bomb 0 depth 0 ")
string(REGEX MATCHALL "at [0-9.]+,[0-9.]+ alarms -1,30 " jumps "${stall_OUT}")
list(LENGTH jumps n)
if(n LESS 2)
  message(FATAL_ERROR "stall: ${n} jumps")
endif()
foreach(j ${jumps})
  string(REGEX MATCH "at ([0-9]+)[.0-9]*,([0-9]+)" m "${j}")
  if(CMAKE_MATCH_1 LESS 100 OR CMAKE_MATCH_1 GREATER 699 OR CMAKE_MATCH_2 LESS 100 OR CMAKE_MATCH_2 GREATER 499)
    message(FATAL_ERROR "stall: a jump to ${CMAKE_MATCH_1},${CMAKE_MATCH_2}")
  endif()
endforeach()
# Defused at step 30 (the jumping stopped with alarm 1 at 0): the count
# stays, nothing explodes.
chapter_run(defuse rm_fx_countdown FRAMES 100 SCENARIO defuse)
expect_steps(defuse "31|countdown 0.50 bomb 0 " "100|countdown 0.50 bomb 0 depth 0 [^|]* alarms -1,-1 blocks 25 ")

# ---- falling characters and background circles
# A character: a copy every 30 steps, one depth unit in front, fading by
# 1/180 a step; col written through with at step 40 recolours the character
# and the copy there, later copies start black.
chapter_run(drops rm_fx_drops FRAMES 250 SCENARIO drops)
expect_steps(drops "1|drops 1 copies 0 cols 0$" "31|drops 1 copies 1 cols 0 0 oldest copy alp 0.99 depth -2"
             "41|drops 1 copies 1 cols 65280 65280 " "61|drops 1 copies 2 cols 0 65280 65280 "
             "180|drops 1 copies 5 " "181|drops 1 copies 6 " "211|drops 1 copies 6 ")
# 2200 steps of the generator: one circle every 180 steps, none older than
# 30 seconds (1800 steps), each with its one surface.
chapter_run(circles_many rm_fx_circles FRAMES 2200)
step_line(circles_many 2200 last)
string(REGEX MATCH "circles ([0-9]+) surfaces ([0-9]+) most ([0-9]+),([0-9]+)" m "${last}")
if(CMAKE_MATCH_3 GREATER 11 OR CMAKE_MATCH_4 GREATER 11 OR NOT CMAKE_MATCH_1 EQUAL CMAKE_MATCH_2)
  message(FATAL_ERROR "circles_many: ${last}")
endif()
# The generator's first circle in the step after its creation, the next 180
# steps later; the easing of radius, blur and alpha: halfway at half
# progress, at the aims once done.
chapter_run(circles rm_fx_circles FRAMES 200)
expect_steps(circles "1|circles 0 surfaces 0" "2|circles 1 surfaces 1 most 1,1 first 0.01 r 88.47 88.47>65.11 b 20.00 20>13.28 a 0.00 0>0.42 steps 135.57 "
             "69|first 0.50 r 76.73 88.47>65.11 b 16.62 20>13.28 a 0.21 " "137|first 1 r 65.11 88.47>65.11 b 13.28 20>13.28 a 0.42 0>0.42 "
             "182|circles 2 surfaces 2 ")
