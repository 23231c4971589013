# The endings in the real driftglass, with play scripts, on the fixed clock,
# each from the save the chapter's playthrough found in room 19
# (data/playthrough_chapter.json): "no" typed, Q (the manager repairs the
# last door), the walk to the door and Enter: ending B, then room 5; the
# same with "maybe": ending C. Each run's rooms are compared with the route,
# its save read back as it was 60 frames into each room, and room 5's frame
# with golden/play_ending_B_03_rEnd.png and golden/play_ending_C_03_rEnd.png
# (ending A's is golden/play_chapter_09_rEnd.png). A start after ending B
# goes to room 19 without the boot's lines, whose manager replays the stored
# ending and goes on to room 5.
# After a deliberate change of a look, compare ${WORK}/NAME/shots/*.png by
# eye and copy them over their goldens.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/game_common.cmake)

playthrough_save(chapter 08_rnend before_ending)
set(enters "")
foreach(i RANGE 1 40)
  string(APPEND enters "key tap 13\nwait 3\n")
endforeach()

foreach(case "B|no|2.0" "C|maybe|3.0")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 letter)
  list(GET case 1 typed)
  list(GET case 2 number)
  set(name ending_${letter})
  string(LENGTH "${typed}" n)
  string(ASCII 8 bs)
  string(REPEAT "${bs}" ${n} rub)
  playthrough_run(${name} "${before_ending}" "${playthrough_boot}at 100\ntype \"${typed}\"\nat 110\nkey tap 81\nkey down 39\nat 172\nkey up 39\nkey tap 13\nwait 2\ntype \"${rub}\"\n${enters}" 320)
  expect_route(${name} rInit rnend rEnd)
  e2e_expect_in_order("ending ${letter}" "${${name}_STDOUT}" "Driftglass: rnend starts"
                      "Driftglass: the ending nend_${letter} plays" "Console: Ending ${letter}." "Driftglass: rEnd starts")
  expect_room_save(${name} 2 rnend room_count.rn006=1.0 goto_nend=OFF)
  expect_room_save(${name} 3 rEnd room_count.nend=${number} room_count.rnend=-1.0 goto_nend=ON
                   map_file.2.name=dev_log_13.txt)
  expect_room_frames(${name} play_ending_${letter} 3)
endforeach()

# A start after ending B: room 19 again, no boot line, the stored ending once
# more, then room 5; the save keeps the ending.
game_run(ending_B KEEP_DATA SCRIPT_TEXT "at 10\n${enters}" FRAMES 300 SHOTS 60)
expect_route(ending_B rInit rnend rEnd)
e2e_expect_in_order("the replay" "${ending_B_STDOUT}" "Driftglass: rnend starts" "Driftglass: the ending nend_B plays"
                    "Console: Ending B." "Driftglass: rEnd starts")
e2e_expect_not("${ending_B_STDOUT}" "Console: DRIFTGLASS TERMINAL" "the ending nend_A" "the ending nend_C")
expect_room_save(ending_B 3 rEnd room_count.nend=2.0 room_count.rnend=-1.0 goto_nend=ON)
