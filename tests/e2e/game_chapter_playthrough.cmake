# The second chapter in one run of the real driftglass, with a play script,
# on the fixed clock, from the save the new game's playthrough left in
# room 13 (data/playthrough_new_game.json): 13 by the door-looking goal,
# 14 by "think think", 15 left into the goal behind the spawn point, 16 left
# into the warp, 17 by the walk "rlrllrlr" and Enter at the door, 18 by
# Escape and Enter, 19 by "yes", Q and Enter: ending A, then room 5
# (golden/chapter_end.png); room 18's long title card ends inside the
# window. The rooms passed are compared with that route,
# the save file is read back as it was 60 frames into each room, that frame
# compared with golden/play_chapter_NN_ROOM.png, and the saves must be those
# of data/playthrough_chapter.json (the endings' stretch starts from the one
# room 19 found).
# Room 16 walked to its end, from a save in it: the fleeing door keeps ahead,
# the six dialogues play on the way (the console during the third:
# golden/chapter_walk_console.png), and Enter at the resting door leads to
# room 3.
# After a deliberate change of a look, compare ${WORK}/NAME/frame.png (and
# ${WORK}/through/shots/*.png) by eye and copy it over its golden; after a
# deliberate change of a save, copy ${WORK}/saves.json over
# data/playthrough_chapter.json.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/game_common.cmake)
set(save_name Congrat_this_is_your_save_file_and_you_can_delete_it_right_now)

set(boot "at 10\n")
foreach(i RANGE 1 12)
  string(APPEND boot "key tap 13\nwait 1\n")
endforeach()
# Enter every few frames: the console's dialogue between two rooms ends at
# once; then a pause, so that the next room has started before its play.
set(between "")
foreach(i RANGE 1 40)
  string(APPEND between "key tap 13\nwait 3\n")
endforeach()
string(APPEND between "wait 60\n")
string(ASCII 8 bs)
string(REPEAT "${bs}" 20 clear)

set(play "${boot}at 110\n")
# 13: left into the door-looking goal.
string(APPEND play "key down 37\nwait 80\nkey up 37\n${between}")
# 14: the sign's answer.
string(APPEND play "type \"${clear}think think\"\nwait 2\nkey tap 13\ntype \"${clear}\"\n${between}")
# 15: left into the goal behind the spawn point.
string(APPEND play "key down 37\nwait 100\nkey up 37\n${between}")
# 16: left into the warp beside the spawn point.
string(APPEND play "key down 37\nwait 12\nkey up 37\n${between}")
# 17: right, left, right, left, left, right, left, right, each turn off an
# edge and back in on the other side; then on to the door and Enter.
string(APPEND play "key down 39\nwait 114\nkey up 39\nkey down 37\nwait 5\nkey up 37\nkey down 39\nwait 7\n"
                   "key up 39\nkey down 37\nwait 5\nkey up 37\nkey down 37\nwait 223\nkey up 37\nkey down 39\n"
                   "wait 7\nkey up 39\nkey down 37\nwait 5\nkey up 37\nkey down 39\nwait 7\nkey up 39\n"
                   "key down 39\nwait 173\nkey up 39\nkey tap 13\n${between}")
# 18: Escape repairs the door; right to it and Enter.
string(APPEND play "key tap 27\nkey down 39\nwait 62\nkey up 39\nkey tap 13\n${between}")
# 19: "yes" typed, Q repairs the last door; right to it and Enter.
string(APPEND play "type \"${clear}yes\"\nwait 10\nkey tap 81\nkey down 39\nwait 62\nkey up 39\nkey tap 13\nwait 2\n${between}")

function(save_in room out)
  set(${out} "{\"room\":\"@ref room(${room})\",\"room_count\":{\"${room}\":0},\"Version\":\"v1.3\",\"console_CRT\":false,\"console_input\":true,\"low_vfx\":0,\"map_file\":[],\"tutorial_count\":{\"I\":1}}" PARENT_SCOPE)
endfunction()
playthrough_save(new_game 13_rn001 in_room13)
playthrough_run(through "${in_room13}" "${play}" 3000)
expect_route(through rInit rn001 rn002 rn003 rn004 rn005 rn006 rnend rEnd)
e2e_expect_in_order("the chapter in one run" "${through_STDOUT}" "Driftglass: rn001 starts" "Driftglass: rn002 starts"
                    "Driftglass: rn003 starts" "Driftglass: rn004 starts" "Driftglass: rn005 starts"
                    "Driftglass: rn006 starts" "Driftglass: rnend starts" "Driftglass: the ending nend_A plays"
                    "Console: Ending A." "Driftglass: rEnd starts")
e2e_expect_not("${through_STDOUT}" "rWarning")
# The save as each room found it: the room left counted, the files the
# anti route gave (13's door-looking goal, 14's sign).
expect_room_save(through 2 rn001 room_count.rGal=-1.0 map_file.0.name=readme.txt)
expect_room_save(through 3 rn002 room_count.rn001=1.0 map_file.1.name=dev_log_2.txt map_file.1.csv=anti_n001)
expect_room_save(through 4 rn003 room_count.rn002=1.0 map_file.2.name=dev_log_13.txt map_file.2.csv=anti_n002)
expect_room_save(through 5 rn004 room_count.rn003=1.0)
expect_room_save(through 6 rn005 room_count.rn004=1.0)
expect_room_save(through 7 rn006 room_count.rn005=1.0)
expect_room_save(through 8 rnend room_count.rn006=1.0 goto_nend=OFF)
playthrough_expect_saves(through chapter 2 9)
expect_room_frames(through play_chapter 3 4 5 6 7 8 9)
# Room 18's title, too long for the window at twice the font's size, is drawn
# smaller: its card ends 16 pixels inside the window's right edge (the
# background beyond it), not past it.
set(rn006_shot ${WORK}/through/shots/07_rn006.png)
foreach(x 780 790 799)
  execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_pixel ${rn006_shot} ${x} 30 OUTPUT_VARIABLE px_${x}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "no pixel (${x}, 30) in ${rn006_shot}")
  endif()
endforeach()
if(px_780 STREQUAL px_799 OR NOT px_790 STREQUAL px_799)
  message(FATAL_ERROR "room 18's title card: at x 780 ${px_780}, 790 ${px_790}, 799 ${px_799} (the card should end at 784)")
endif()
# The save the run leaves: room 5, each room of the chapter cleared once, the
# three files, the ending and its mark.
expect_save(through rEnd room_count.rn001=1.0 room_count.rn002=1.0 room_count.rn003=1.0 room_count.rn004=1.0
            room_count.rn005=1.0 room_count.rn006=1.0 room_count.rnend=-1.0 room_count.nend=1.0 goto_nend=ON
            map_file.0.name=readme.txt map_file.1.name=dev_log_2.txt map_file.2.name=dev_log_13.txt)
e2e_expect_golden(${WORK}/through/frame.png ${CMAKE_CURRENT_LIST_DIR}/golden/chapter_end.png "room 5 at the run's end")

# ---- room 16 walked to its end: right all the way, then short steps with
# Enter until the resting door takes it.
save_in(rn004 in_room16)
set(steps "")
foreach(i RANGE 1 40)
  string(APPEND steps "key down 39\nwait 3\nkey up 39\nkey tap 13\nwait 1\n")
endforeach()
game_put_file(walk16 ${save_name} "${in_room16}")
game_run(walk16 SCRIPT_TEXT "${boot}at 110\nkey down 39\nat 5800\nkey up 39\n${steps}wait 60\n" FRAMES 6100 KEEP_DATA)
e2e_expect_in_order("room 16's walk" "${walk16_STDOUT}" "Driftglass: rn004 starts" "Console: The door moved again."
                    "Console: Four thousand pixels and still no end."
                    "Console: WARNING: the room is longer than it should be."
                    "Console: The letters keep falling. Do not read them."
                    "Console: Almost there. The door is getting tired." "Console: This is the end of the room."
                    "Driftglass: rWarning starts")
expect_save(walk16 rWarning)
# The same walk stopped while the third dialogue plays: the console, cleared,
# with its first line.
game_put_file(walk16_console ${save_name} "${in_room16}")
game_run(walk16_console SCRIPT_TEXT "${boot}at 110\nkey down 39\n" FRAMES 2150 KEEP_DATA)
e2e_expect_in_order("the third dialogue" "${walk16_console_STDOUT}" "Console: Something is falling behind you."
                    "Console: WARNING: the room is longer than it should be.")
e2e_expect_not("${walk16_console_STDOUT}" "Whoever built this")
e2e_expect_golden(${WORK}/walk16_console/frame.png ${CMAKE_CURRENT_LIST_DIR}/golden/chapter_walk_console.png
                  "the console during the third dialogue")
