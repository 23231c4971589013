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
