# The first chapter's side routes in the real driftglass, with play scripts,
# on the fixed clock, each from the save the new game's playthrough found in
# its room (data/playthrough_new_game.json); each run's rooms are compared
# with the route and its save read back as it was 60 frames into each room:
# - "?" in room 4: room 0, whose console plays the file it gave, to room 25,
#   whose "2" leads back to room 4;
# - "lifeline" in room 12: room 8, the hangman won letter by letter, "done":
#   room 22;
# - room 2's trap, "down the red line" cut and typed: room 6 with the file
#   "log150220.txt", which the console opens ("console", "open 1") and which
#   leads to the tree room, where the tree is grown in its test mode (from
#   noon, turns of rain and wind by hand) and "done" leads back to room 6.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/game_common.cmake)
string(ASCII 8 bs)

# ---- "?" in room 4, through rooms 0 and 25
playthrough_save(new_game 03_rCup in_cup)
set(play "${playthrough_boot}at 100\n")
playthrough_answer(play "?" 0)
string(APPEND play "${playthrough_rows}${playthrough_rows}wait 60\n")
playthrough_answer(play "2" 0)
playthrough_run(question "${in_cup}" "${play}" 700)
expect_route(question rInit rCup r000 rt01 rCup)
e2e_expect_in_order("?" "${question_STDOUT}" "Console: Wrong turn." "Console: tutorial.log"
                    "Console: Opening the tutorial ..." "Driftglass: rt01 rolls its lines" "Console: Level cleared.")
expect_room_save(question 4 rt01 map_file.0.name=tutorial.log map_file.0.csv=anti_001 console_input=ON
                 tutorial_count.P=1.0)
expect_room_save(question 5 rCup room_count.r000=1.0 room_count.rt01=1.0 map_file.0.name=tutorial.log)

# ---- "lifeline" in room 12, the hangman, room 22
playthrough_save(new_game 08_rMouse in_maze)
set(play "${playthrough_boot}at 100\n")
playthrough_answer(play "lifeline" 0)
foreach(c w e l c o m t b a k s p)
  string(APPEND play "type \"${c}\"\nwait 2\nkey tap 13\ntype \"${bs}\"\nwait 3\n")
endforeach()
string(APPEND play "wait 20\n")
playthrough_answer(play "done" 0)
playthrough_run(lifeline "${in_maze}" "${play}" 700)
expect_route(lifeline rInit rMouse rHangman rRate)
e2e_expect_in_order("lifeline" "${lifeline_STDOUT}" "Driftglass: rMouse opens the maze" "Console: Level cleared."
                    "Driftglass: rHangman plays its hangman" "Console: Level cleared." "Driftglass: rRate starts")
expect_room_save(lifeline 3 rHangman room_count.rMouse=1.0)
expect_room_save(lifeline 4 rRate room_count.rHangman=1.0 map_file=[])

# ---- room 2's trap, room 6, the file to the tree room
playthrough_save(new_game 07_rBomb in_bomb)
set(play "${playthrough_boot}at 100\nmouse 600 300\nwait 60\n")
string(APPEND play "button down 1\nwait 2\nmouse 100 540\nwait 3\nbutton up 1\nwait 10\n")
playthrough_answer(play "down the red line" 0)
playthrough_command(play "console" 6)
playthrough_command(play "open 1" 4)
string(APPEND play "${playthrough_rows}${playthrough_rows}wait 30\n")
# The tree, from noon: "mevirak" (the test mode), K to speed 1000, then the
# weather kept by hand (R rain, W wind, C calm, at these frames after the
# test mode came on) until the tree has grown to its target; "done" then
# leads back to room 6.
string(APPEND play "type \"mevirak\"\nwait 2\nkey tap 13\nwait 4\n")
set(at 0)
foreach(i RANGE 1 20)
  string(APPEND play "key tap 75\nwait 1\n")
  math(EXPR at "${at} + 3")
endforeach()
foreach(turn 61:82 231:87 346:82 472:87 588:82 714:87 829:82 955:87 1070:82 1196:67 1314:82 1439:87 1554:82
             1680:87 1795:82 1921:87 2037:0)
  string(REPLACE ":" ";" turn "${turn}")
  list(GET turn 0 when)
  list(GET turn 1 key)
  math(EXPR gap "${when} - ${at}")
  string(APPEND play "wait ${gap}\n")
  set(at ${when})
  if(NOT key EQUAL 0)
    string(APPEND play "key tap ${key}\n")
    math(EXPR at "${at} + 2")
  endif()
endforeach()
string(APPEND play "type \"${bs}${bs}${bs}${bs}${bs}${bs}${bs}done\"\nwait 4\nkey tap 13\nwait 3\n${playthrough_rows}${playthrough_rows}wait 80\n")
playthrough_run(trap "${in_bomb}" "${play}" 3300 LOCAL_TIME "2026-03-14 12:00:00")
expect_route(trap rInit rBomb rWorld rTree rWorld)
e2e_expect_in_order("the trap" "${trap_STDOUT}" "Driftglass: rBomb arms the bomb" "Console: Wrong turn."
                    "Console: > open 1" "Console: Following the map ..." "Driftglass: rTree grows its tree")
expect_room_save(trap 3 rWorld map_file.0.name=log150220.txt map_file.0.csv=anti_005)
expect_room_save(trap 4 rTree map_file.0.name=log150220.txt)
expect_room_save(trap 5 rWorld room_count.rTree=1.0)
