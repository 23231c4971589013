# The second chapter's last room and its endings in the real driftglass, with
# play scripts, on the fixed clock, the save file read back
# (game_common.cmake):
# - from a save in room 19: "yes" typed, Q (the manager repairs the last
#   door), a walk to the door and Enter: the door goes, the manager plays
#   "nend_A", stores 1 under "nend", marks the ending reached, sets the
#   room's count to -1, saves, and the console goes to room 5
#   (golden/chapter_end.png: "End." and the letter A);
# - from the same save, "no" and nothing typed: endings B and C;
# - a start after the ending goes to room 19 (no boot lines), whose manager
#   takes the door and the spawn point away and replays the stored ending;
# - the door taken unrepaired leads to room 3.
# After a deliberate change of a look, compare ${WORK}/NAME/frame.png by eye
# and copy it over its golden.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/game_common.cmake)
set(save_name Congrat_this_is_your_save_file_and_you_can_delete_it_right_now)

set(boot "at 10\n")
foreach(i RANGE 1 12)
  string(APPEND boot "key tap 13\nwait 1\n")
endforeach()
# Enter every few frames: the console's waits end at once.
set(enters "")
foreach(i RANGE 1 40)
  string(APPEND enters "key tap 13\nwait 3\n")
endforeach()
function(save_in room counts out)
  set(${out} "{\"room\":\"@ref room(${room})\",\"room_count\":{${counts}},\"Version\":\"v1.3\",\"console_CRT\":false,\"console_input\":true,\"low_vfx\":0,\"map_file\":[],\"tutorial_count\":{\"I\":1}}" PARENT_SCOPE)
endfunction()
save_in(rnend "\"rnend\":0" in_last)

# At the last door: the answer typed (maybe none), Q, the walk right to the
# door and Enter there.
function(ending name typed letter number)
  set(script "${boot}at 100\n")
  if(NOT typed STREQUAL "")
    string(APPEND script "type \"${typed}\"\n")
  endif()
  string(APPEND script "at 110\nkey tap 81\nkey down 39\nat 172\nkey up 39\nkey tap 13\nwait 2\n${enters}")
  game_put_file(${name} ${save_name} "${in_last}")
  game_run(${name} SCRIPT_TEXT "${script}" FRAMES 420 KEEP_DATA)
  e2e_expect_in_order("ending ${letter}" "${${name}_STDOUT}" "Driftglass: rnend starts"
                      "Driftglass: the ending nend_${letter} plays" "Console: Ending ${letter}." "Driftglass: rEnd starts")
  expect_save(${name} rEnd room_count.nend=${number} room_count.rnend=-1.0 goto_nend=ON)
endfunction()
ending(ending_a "yes" A 1.0)
e2e_expect_golden(${WORK}/ending_a/frame.png ${CMAKE_CURRENT_LIST_DIR}/golden/chapter_end.png "room 5 after ending A")
ending(ending_b "no" B 2.0)
ending(ending_c "" C 3.0)

# A start after the ending: room 19 again, without its door, and the stored
# ending once more, to room 5.
game_run(ending_a SCRIPT_TEXT "at 10\n${enters}" FRAMES 300 KEEP_DATA)
e2e_expect_in_order("the replay" "${ending_a_STDOUT}" "Driftglass: rnend starts" "Driftglass: the ending nend_A plays"
                    "Console: Ending A." "Driftglass: rEnd starts")
e2e_expect_not("${ending_a_STDOUT}" "Console: DRIFTGLASS TERMINAL")
expect_save(ending_a rEnd room_count.nend=1.0 room_count.rnend=-1.0)

# Not repaired, the last door leads to the warning room.
game_put_file(unrepaired ${save_name} "${in_last}")
game_run(unrepaired SCRIPT_TEXT "${boot}at 110\nkey down 39\nat 172\nkey up 39\nkey tap 13\n" FRAMES 260 KEEP_DATA)
e2e_expect_in_order("unrepaired" "${unrepaired_STDOUT}" "Driftglass: rnend starts" "Driftglass: rWarning starts")
e2e_expect_not("${unrepaired_STDOUT}" "the ending")
expect_save(unrepaired rWarning)

# ---- the chapter, room by room, each run from a save placed in its room:
# (name, room, the play after the boot, the room it reaches, what the save
# must hold, "-" nothing more). 13: left into the door-looking goal (the anti route gives
# "dev_log_2.txt"); 14: "think think" (room 15's file "dev_log_13.txt");
# 15: left into the goal behind the spawn point; 16: left into the warp;
# 17: the walk "rlrllrlr" (off an edge and back in on the other side, each
# turn), then to the door and Enter; 18: Escape, the door and Enter.
string(ASCII 8 bs)
set(clear "${bs}${bs}${bs}${bs}${bs}${bs}${bs}${bs}${bs}${bs}${bs}${bs}${bs}${bs}${bs}${bs}${bs}${bs}${bs}${bs}")
set(walk17 "at 110\nkey down 39\nat 224\nkey up 39\nat 224\nkey down 37\nat 229\nkey up 37\nat 229\nkey down 39\nat 236\nkey up 39\nat 236\nkey down 37\nat 241\nkey up 37\nat 241\nkey down 37\nat 464\nkey up 37\nat 464\nkey down 39\nat 471\nkey up 39\nat 471\nkey down 37\nat 476\nkey up 37\nat 476\nkey down 39\nat 483\nkey up 39\nat 483\nkey down 39\nat 656\nkey up 39\nkey tap 13\n")
set(rooms
  "r13|rn001|at 110\\nkey down 37\\nat 190\\nkey up 37\\n|rn002|map_file.0.name=dev_log_2.txt map_file.0.csv=anti_n001"
  "r14|rn002|at 100\\ntype \"${clear}think think\"\\nwait 2\\nkey tap 13\\n|rn003|map_file.0.name=dev_log_13.txt map_file.0.csv=anti_n002"
  "r15|rn003|at 110\\nkey down 37\\nat 210\\nkey up 37\\n|rn004|-"
  "r16|rn004|at 110\\nkey down 37\\nat 140\\nkey up 37\\n|rn005|-"
  "r17|rn005|${walk17}|rn006|-"
  "r18|rn006|at 110\\nkey tap 27\\nkey down 39\\nat 172\\nkey up 39\\nkey tap 13\\n|rnend|-")
foreach(row ${rooms})
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 from)
  list(GET row 2 play)
  list(GET row 3 to)
  list(GET row 4 checks)
  if(checks STREQUAL "-")
    set(checks "")
  endif()
  string(REPLACE "\\n" "\n" play "${play}")
  separate_arguments(checks)
  save_in(${from} "\"${from}\":0" in_room)
  game_put_file(${name} ${save_name} "${in_room}")
  game_run(${name} SCRIPT_TEXT "${boot}${play}${enters}" FRAMES 900 KEEP_DATA)
  e2e_expect_in_order("${name}" "${${name}_STDOUT}" "Driftglass: ${from} starts" "Driftglass: ${to} starts")
  expect_save(${name} ${to} ${checks})
endforeach()

# ---- the warning room: the unrepaired door of room 17 leads there; the
# player who reaches its door returns to room 17. Left alone, the spike
# wall reaches the door first (15 seconds, then 3): back to room 13.
save_in(rn005 "\"rn005\":0" in_walk)
game_put_file(warning ${save_name} "${in_walk}")
game_run(warning SCRIPT_TEXT "${boot}at 110\nkey down 39\nat 172\nkey up 39\nkey tap 13\nat 200\nkey down 39\nat 330\nkey up 39\n${enters}"
         FRAMES 600 KEEP_DATA)
e2e_expect_in_order("the warning room's door" "${warning_STDOUT}" "Driftglass: rn005 starts" "Driftglass: rWarning starts"
                    "Console: Level cleared." "Driftglass: rn005 starts")
expect_save(warning rn005)
save_in(rWarning "\"rWarning\":0" in_warning)
game_put_file(spike ${save_name} "${in_warning}")
game_run(spike SCRIPT_TEXT "${boot}" FRAMES 1400 KEEP_DATA)
e2e_expect_in_order("the spike at the door" "${spike_STDOUT}" "Driftglass: rWarning starts" "Driftglass: rn001 starts")
expect_save(spike rn001)
# The player who jumps over the door (up pressed while walking right, a few
# steps before it) meets the spike wall on the other side: the game ends at
# once with exit code 0, and the save is the one the room's start wrote
# (room 3, its count not raised).
game_put_file(spike_death ${save_name} "${in_warning}")
game_run(spike_death SCRIPT_TEXT "${boot}at 110\nkey down 39\nat 212\nkey down 38\nat 257\nkey up 38\nat 262\nkey up 39\n"
         FRAMES 1400 KEEP_DATA)
e2e_expect_in_order("the spike's touch" "${spike_death_STDOUT}" "Driftglass: rWarning starts" "###game_end###0")
e2e_expect_not("${spike_death_STDOUT}" "Level cleared")
expect_save(spike_death rWarning room_count.rWarning=0.0)
