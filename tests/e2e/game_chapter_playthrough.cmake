# The second chapter in one run of the real driftglass, with a play script,
# on the fixed clock, from a save in room 13: 13 by the door-looking goal,
# 14 by "think think", 15 left into the goal behind the spawn point, 16 left
# into the warp, 17 by the walk "rlrllrlr" and Enter at the door, 18 by
# Escape and Enter, 19 by "yes", Q and Enter: ending A, then room 5
# (golden/chapter_end.png). The rooms passed are printed in order and the
# save file the run leaves is read back.
# Room 16 walked to its end, from a save in it: the fleeing door keeps ahead,
# the six dialogues play on the way (the console during the third:
# golden/chapter_walk_console.png), and Enter at the resting door leads to
# room 3.
# After a deliberate change of a look, compare ${WORK}/NAME/frame.png by eye
# and copy it over its golden.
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
string(APPEND play "type \"${clear}think think\"\nwait 2\nkey tap 13\n${between}")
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
save_in(rn001 in_room13)
game_put_file(through ${save_name} "${in_room13}")
game_run(through SCRIPT_TEXT "${play}" FRAMES 3000 KEEP_DATA)

# The rooms passed, in order.
string(REGEX MATCHALL "Driftglass: [A-Za-z0-9_]+ starts" starts "${through_STDOUT}")
string(REGEX REPLACE "Driftglass: ([A-Za-z0-9_]+) starts" "\\1" passed "${starts}")
string(REPLACE ";" " -> " shown "${passed}")
message(STATUS "rooms passed: ${shown}")
e2e_expect_in_order("the chapter in one run" "${through_STDOUT}" "Driftglass: rn001 starts" "Driftglass: rn002 starts"
                    "Driftglass: rn003 starts" "Driftglass: rn004 starts" "Driftglass: rn005 starts"
                    "Driftglass: rn006 starts" "Driftglass: rnend starts" "Driftglass: the ending nend_A plays"
                    "Console: Ending A." "Driftglass: rEnd starts")
if(NOT passed STREQUAL "rn001;rn002;rn003;rn004;rn005;rn006;rnend;rEnd")
  message(FATAL_ERROR "the run passed ${shown}, not rooms 13 to 19 and then room 5")
endif()
e2e_expect_not("${through_STDOUT}" "rWarning")
# The save the run leaves: room 5, each room of the chapter cleared once, the
# two files the anti route gave, the ending and its mark.
expect_save(through rEnd room_count.rn001=1.0 room_count.rn002=1.0 room_count.rn003=1.0 room_count.rn004=1.0
            room_count.rn005=1.0 room_count.rn006=1.0 room_count.rnend=-1.0 room_count.nend=1.0 goto_nend=ON
            map_file.0.name=dev_log_2.txt map_file.1.name=dev_log_13.txt)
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
