# The puzzle levels' objects in the runner linked with the game's compiled
# code and the puzzle tester (runner/game_puzzle_tester.cpp, in the game
# flow's program): small fixture rooms after the game's own, each run
# starting in one room with the tester placed first, on the fixed clock. The
# tester prints what the objects left; the checks pick its lines.
include(${CMAKE_CURRENT_LIST_DIR}/platform_common.cmake)
string(REPLACE "include objects.wadkit\n" "include objects.wadkit
object obj_puzzle_tester visible=0 event=create,0,kvl_Object_obj_puzzle_tester_Create_0 event=step,1,kvl_Object_obj_puzzle_tester_Step_1 event=keypress,74,kvl_Object_obj_puzzle_tester_KeyPress_74 event=keypress,75,kvl_Object_obj_puzzle_tester_KeyPress_74
" description "${description}")
# The mix object without its Step and its grading (which needs the Step): the
# tree's weather, hour and sunlight stay what the tester sets.
file(READ ${WORK}/objects.wadkit objects)
string(REPLACE " event=step,0,kvl_Object_obj_day_and_night_mix_Step_0" "" objects "${objects}")
string(REPLACE " event=draw,77,kvl_Object_obj_day_and_night_mix_Draw_77" "" objects "${objects}")
file(WRITE ${WORK}/objects.wadkit "${objects}")

set(fx_rooms "")
fx_room(rm_fx_hangman NOFLOOR "0,0,objInput" "0,0,objHangman")
fx_room(rm_fx_tree NOFLOOR "0,0,objInput" "0,0,obj_day_and_night_mix" "0,0,objSwitcher" "400,540,objTree")
fx_room(rm_fx_tree_lit NOFLOOR COLOUR 0xFF503A28 "0,0,objInput" "0,0,obj_day_and_night_mix" "0,0,objSwitcher" "400,540,objTree")
fx_room(rm_fx_panel NOFLOOR "0,0,obj_day_and_night_mix" "0,0,objSwitcher" "400,540,objTree" "0,0,objTreeUI")
fx_room(rm_fx_panel_alone NOFLOOR "0,0,objTreeUI")
fx_room(rm_fx_songs NOFLOOR "0,0,objInput" "400,220,objMp3" "330,360,objPlayButton" "470,360,objStopButton")
fx_room(rm_fx_sound NOFLOOR "0,0,objInput")
fx_room(rm_fx_dj NOFLOOR "0,0,objDJ")
fx_room(rm_fx_dj_elsewhere NOFLOOR "0,0,objDJ,kvl_RoomCC_fx_dj_elsewhere_Create")
platform_rooms()

macro(puzzle_run name room)
  platform_run(${name} ${room} TESTER obj_puzzle_tester ${ARGN})
endmacro()

# expect_line(NAME REGEX...): each regex matches a whole line the tester printed.
function(expect_line name)
  foreach(want ${ARGN})
    if(NOT "\n${${name}_OUT}\n" MATCHES "\n> ${want}\n")
      message(FATAL_ERROR "${name}: no line matches \"${want}\":\n${${name}_OUT}")
    endif()
  endforeach()
endfunction()

# ---- the hangman's judge, a table in order: refusals keep the text and
# count nothing (a digit, a mark, a CJK character and one above 255 like any
# other); a letter in either case is taken once and reveals every place it
# stands; the last letter wins only with a wrong letter to spare.
puzzle_run(judge rm_fx_hangman FRAMES 3 SCENARIO judge)
set(blank "\" _ _ _ _ _ _ _   _ _   _ _ _ _ _   _ _ _ _ _\"")
expect_line(judge "shown ${blank} total 7 complete 12"
  "judge \"\" err 1 clr 0 used 0 guessed 0 tried \" \" shown ${blank}"
  "judge \"ab\" err 1 clr 0 used 0 guessed 0 tried \" \" shown ${blank}"
  "judge \"7\" err 1 clr 0 used 0 guessed 0 tried \" \" shown ${blank}"
  "judge \"\\.\" err 1 clr 0 used 0 guessed 0 tried \" \" shown ${blank}"
  "judge \"字\" err 1 clr 0 used 0 guessed 0 tried \" \" shown ${blank}"
  "judge \"Ā\" err 1 clr 0 used 0 guessed 0 tried \" \" shown ${blank}"
  "judge \"é\" err 1 clr 0 used 0 guessed 0 tried \" \" shown ${blank}"
  "judge \"A\" err 0 clr 1 used 0 guessed 1 tried \" a\" shown \" _ _ _ _ _ _ _   _ _   _ _ a _ _   _ _ a _ _\""
  "judge \"a\" err 1 clr 0 used 0 guessed 1 tried \" a\" .*"
  "judge \"A\" err 1 clr 0 used 0 guessed 1 tried \" a\" .*"
  "judge \"q\" err 0 clr 1 used 1 guessed 1 tried \" aq\" .*"
  "judge \"Q\" err 1 clr 0 used 1 guessed 1 tried \" aq\" .*"
  "judge \"e\" err 0 clr 1 used 1 guessed 2 tried \" aqe\" shown \" _ e _ _ _ _ e   _ _   _ _ a _ _   _ _ a _ e\""
  "last letter used 6 err 0 clr 0 answer \"done\" typed \"done\""
  "last letter used 7 err 0 clr 1 answer \"\" typed \"\"")

# ---- the tree against its model: 1000 steps on fixed weather, hour and
# sunlight, at speed 1 and 1000; the step's cost beside the model's
foreach(trace calm rain wind)
  puzzle_run(trace_${trace} rm_fx_tree FRAMES 1003 SCENARIO trace_${trace})
  string(REGEX MATCH "most difference ([-0-9.e+]+)" m "${trace_${trace}_OUT}")
  if(NOT m OR CMAKE_MATCH_1 GREATER 1e-9)
    message(FATAL_ERROR "trace ${trace}: the tree left its model by ${CMAKE_MATCH_1}:\n${trace_${trace}_OUT}")
  endif()
  string(REGEX MATCH "cost object [^\n]*" cost "${trace_${trace}_OUT}")
  message(STATUS "tree step, ${trace}: ${cost}")
endforeach()

# ---- one step from a rule's edge (changes in minutes at speed 1)
puzzle_run(edges rm_fx_tree FRAMES 3 SCENARIO edges)
expect_line(edges
  "edge upkeep_below dheal -0.7 dwater -0.5 dnutrition 0 k 1"
  "edge upkeep_above dheal 0.3 dwater -0.5 dnutrition -1.5 k 1"
  "edge heal_61 dheal 0.3 dwater -2.5 dnutrition 4.5 k 1"
  "edge heal_60 dheal 0.3 dwater -2.5 dnutrition 1.5 k 1"
  "edge heal_30 dheal 0.3 dwater -2.5 dnutrition -1.5 k 1"
  "edge k_1050 dheal 315 dwater -525 dnutrition -1575 k 1000"
  "edge k_-49 dheal -14.7 dwater 24.5 dnutrition 73.5 k 1"
  "edge k_0 dheal 0 dwater 0 dnutrition 0 k 1"
  "store 0 .* core 600 .* ok 0 answer \"none\" typed \"\""
  "store 1 .* ok 1 answer \"done\" typed \"done\""
  "store 2 .* ok 1 answer \"kept\" typed \"\"")

# ---- the speed keys: nothing before the test mode (step 10), then K and J
# by 50, clamped by the tree's next step (the tester sees each press after
# the tree: 1001, 0 and -49 until that step); the banner only in the test
# mode
set(keys "at 4\nkey tap 75\nat 6\nkey tap 74\nat 14\n")
foreach(i RANGE 1 20)
  string(APPEND keys "key tap 75\nwait 1\n")
endforeach()
string(APPEND keys "at 100\n")
foreach(i RANGE 1 21)
  string(APPEND keys "key tap 74\nwait 1\n")
endforeach()
puzzle_run(keys rm_fx_tree FRAMES 200 SCENARIO keys SCRIPT "${keys}")
set(k_seen "")
string(REGEX MATCHALL "\n> [0-9]+ pressed k [-0-9.]+" lines "\n${keys_OUT}")
set(last "")
foreach(l ${lines})
  string(REGEX MATCH "k ([-0-9.]+)" m "${l}")
  if(NOT CMAKE_MATCH_1 STREQUAL last)
    list(APPEND k_seen ${CMAKE_MATCH_1})
    set(last ${CMAKE_MATCH_1})
  endif()
endforeach()
list(JOIN k_seen " " k_seen)
# (the press after 1001 gives 950 and the one after 0 gives -49: the step
# between clamped them to 1000 and 1)
if(NOT k_seen STREQUAL "1 51 101 151 201 251 301 351 401 451 501 551 601 651 701 751 801 851 901 951 1001 950 900 850 800 750 700 650 600 550 500 450 400 350 300 250 200 150 100 50 0 -49")
  message(FATAL_ERROR "keys: k went ${k_seen}")
endif()
expect_line(keys "8 k 1 debug false banner 0" "90 k 1000 debug true banner 1" "199 k 1 debug true banner 1")
# The seven value lines above the tree (black on the room's blue), only in
# the engine's debug mode.
puzzle_run(values rm_fx_tree_lit FRAMES 32 SCENARIO values)
puzzle_run(values_debug rm_fx_tree_lit FRAMES 32 SCENARIO values DEBUG_MODE)
expect_line(values "value lines 0")
expect_line(values_debug "value lines 1")

# ---- the panel: a click on the button's edges (x 15 and 45) opens and
# closes it, one a pixel outside (14, 46) does nothing; golden frames of the
# open panel at 07:05 with the tree's elements at 5 (a bar of 125) and at
# 12:30 without a tree (empty bars, no speed)
set(clicks "")
foreach(x 15 14 45 46 30)
  string(APPEND clicks "mouse ${x} 30\nwait 2\nbutton click 1\nwait 4\n")
endforeach()
puzzle_run(panel rm_fx_panel FRAMES 40 SCENARIO panel SCRIPT "${clicks}")
set(on_seen "")
string(REGEX MATCHALL "\n> [0-9]+ on [a-z]+" lines "\n${panel_OUT}")
set(last "")
foreach(l ${lines})
  string(REGEX MATCH "on ([a-z]+)" m "${l}")
  if(NOT CMAKE_MATCH_1 STREQUAL last)
    list(APPEND on_seen ${CMAKE_MATCH_1})
    set(last ${CMAKE_MATCH_1})
  endif()
endforeach()
list(JOIN on_seen " " on_seen)
if(NOT on_seen STREQUAL "false true false true")
  message(FATAL_ERROR "panel: on went ${on_seen}:\n${panel_OUT}")
endif()
puzzle_run(panel_open rm_fx_panel FRAMES 20 SCENARIO panel LOCAL_TIME "2026-03-14 07:05:00" SCRIPT "mouse 30 30\nwait 2\nbutton click 1\n")
e2e_expect_golden(${panel_open_FRAME} ${CMAKE_CURRENT_LIST_DIR}/golden/tree_panel.png "the open panel at 07:05")
puzzle_run(panel_alone rm_fx_panel_alone FRAMES 20 SCENARIO panel LOCAL_TIME "2026-03-14 12:30:00" SCRIPT "mouse 30 30\nwait 2\nbutton click 1\n")
e2e_expect_golden(${panel_alone_FRAME} ${CMAKE_CURRENT_LIST_DIR}/golden/tree_panel_alone.png "the panel without a tree at 12:30")

# ---- the music player: play walks 1, 2, 3, 4, 1 (the answer each time), stop
# keeps the answer, play starts again at 1; a song whose sound is missing
# leaves the music playing but is still the answer
puzzle_run(songs rm_fx_songs FRAMES 15 SCENARIO songs)
expect_line(songs "1 mus 0 speed 0 answer \"\" playing"
  "2 mus 1 speed 1 answer \"Glass Rain\" playing 21"
  "3 mus 2 speed 1 answer \"Slow Lantern\" playing 8"
  "4 mus 3 speed 1 answer \"Copper Tide\" playing 7"
  "5 mus 4 speed 1 answer \"Night Ferry\" playing 12"
  "6 mus 1 speed 1 answer \"Glass Rain\" playing 21"
  "8 mus 0 speed 0 answer \"Glass Rain\" playing"
  "10 mus 1 speed 1 answer \"Glass Rain\" playing 21"
  "12 mus 2 speed 1 answer \"Slow Lantern\" playing 21")
# The buttons: the play button's release plays, the stop button's stops;
# each came one depth unit to the front once.
puzzle_run(buttons rm_fx_songs FRAMES 40 SCENARIO buttons
           SCRIPT "mouse 330 360\nwait 2\nbutton down 1\nwait 3\nbutton up 1\nat 20\nmouse 470 360\nwait 2\nbutton down 1\nwait 3\nbutton up 1\n")
expect_line(buttons "2 mus 0 .* play depth -1 frame 0 stop depth -1 frame 0"
  "6 mus 0 .* play depth -1 frame 1 stop depth -1 frame 0"
  "10 mus 1 speed 1 answer \"Glass Rain\" playing 21 play depth -1 frame 0 stop depth -1 frame 0"
  "30 mus 0 speed 0 answer \"Glass Rain\" playing play depth -1 frame 0 stop depth -1 frame 0")

# ---- the loop sound: each pass of total_len (1.5 s) starts a voice loop_len
# (1 s) back and fades the old one over 10 ms; the faded voice is stopped, so
# ten loops keep at most two voices
puzzle_run(loop rm_fx_sound FRAMES 700 SCENARIO loop)
# (the mixer runs on its own clock: positions move by its buffers)
expect_line(loop "2 loop snd [0-9]+ pos 0(\\.[0-9]+)? alive 1 most 1 made 1")
string(REGEX MATCH "\n> ([0-9]+) loop snd [0-9]+ pos ([0-9.]+) old [0-9]+ gain [0-9.]+ alive 2 most 2 made 2" first "\n${loop_OUT}")
if(NOT first OR CMAKE_MATCH_2 LESS 0.45 OR CMAKE_MATCH_2 GREATER 0.7)
  message(FATAL_ERROR "loop: no jump back to about 0.5 s:\n${loop_OUT}")
endif()
expect_line(loop "700 loop .* most 2 made ([5-9]|[1-9][0-9])")
puzzle_run(loop_debug rm_fx_sound FRAMES 4 SCENARIO loop_debug DEBUG_MODE)
expect_line(loop_debug "3 loop snd [0-9]+ pos 1(\\.[0-2][0-9]*)? alive 1 most 1 made 1")
# Without a sound to play it does nothing.
puzzle_run(nosound rm_fx_sound FRAMES 5 SCENARIO nosound)
expect_line(nosound "5 loop snd undefined alive 0 most 0 made 0")

# ---- the random player: with no room set it lives and plays after five
# seconds; told to live in another room it goes
puzzle_run(dj rm_fx_dj FRAMES 310 SCENARIO dj)
expect_line(dj "300 dj 1 playing" "303 dj 1 playing 2[789]")
puzzle_run(dj_elsewhere rm_fx_dj_elsewhere FRAMES 4 SCENARIO dj)
expect_line(dj_elsewhere "3 dj 0 playing")
