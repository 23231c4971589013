# The platform levels in the real driftglass, with play scripts, on the fixed
# clock, each run from a save file in its room and the save file read back
# where the run ends (game_common.cmake):
# - room 21: the jump onto the pillar reaches the flag that goes on (the
#   console's "con_gj", room 10's stub; the save's room rListen); a second
#   run walks to the easy flag, which fails the level (room 4, "log_error" in
#   the file list);
# - room 1 the intended way: past the speed-change line (fast, no jump), up
#   pressed eleven times on the ground, back over the line, off the left edge
#   to the right side (slow), left to the flag able to jump: four
#   achievements, then "done", the answer they set, and Enter: room 22's stub.
#   The frame with the fourth card faded in whole must match
#   golden/achievement_card.png; "done" before any achievement changes
#   nothing;
# - room 1 through the cheat: past the line and on to the flag unable to
#   jump: "done.", the anti-answer it set, and Enter: room 12 with
#   "log150315.txt".
# A replayed frame carries the play script's own typed text, which replaces
# what the game wrote into keyboard_string the frame before; so the scripts
# type the word the level left typed (e2e_game_platform shows the game's own
# write, without a play script). Without the level's answer the word would
# flash: "done" is no answer of room 1's record, "done." no anti-answer.
# Every script ends the console's waits with Enter. After a deliberate change
# of the card or the counter, look at ${WORK}/card/frame.png and copy it over
# tests/e2e/golden/achievement_card.png.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/game_common.cmake)
set(save_name Congrat_this_is_your_save_file_and_you_can_delete_it_right_now)

# The boot's twelve rows, a press each: the first room starts at frame 46.
set(boot "at 10\n")
foreach(i RANGE 1 12)
  string(APPEND boot "key tap 13\nwait 1\n")
endforeach()
# The console's level-change lines, a press each.
set(console "key tap 13\nwait 1\nkey tap 13\nwait 1\nkey tap 13\nwait 30\n")

function(save_in name room)
  game_put_file(${name} ${save_name} "{\"room\":\"@ref room(${room})\",\"room_count\":{\"rTutorialFirst\":1,\"rCup\":1},\"Version\":\"v1.3\",\"console_CRT\":true,\"console_input\":false,\"low_vfx\":0,\"map_file\":[],\"tutorial_count\":{\"I\":1,\"II\":1}}")
endfunction()

# ---- room 21: right to the pillar, a held jump onto it, the flag on top.
save_in(jump rPlatformer)
game_run(jump KEEP_DATA FRAMES 300 SCRIPT_TEXT "${boot}
at 60
key down 39
at 160
key down 38
at 200
key up 38
at 230
key up 39
${console}")
e2e_expect_in_order("the jump" "${jump_STDOUT}"
                    "Console: Level cleared." "Console: Loading the next level ..." "Driftglass: rListen plays its songs")
e2e_expect_not("${jump_STDOUT}" "Wrong turn")
expect_save(jump rListen room_count.rPlatformer=1.0)

# ---- room 21: left to the easy flag.
save_in(easy rPlatformer)
game_run(easy KEEP_DATA FRAMES 200 SCRIPT_TEXT "${boot}
at 60
key down 37
at 100
key up 37
${console}")
e2e_expect_in_order("the easy flag" "${easy_STDOUT}" "Console: Wrong turn." "Console: Going back ..."
                    "Driftglass: rCup starts")
expect_save(easy rCup map_file.0.name=log_error map_file.0.csv=anti_002)

# ---- room 1, the intended way.
set(up_presses "")
foreach(i RANGE 1 11)
  string(APPEND up_presses "key tap 38\n")
endforeach()
set(intended "${boot}
at 60
key down 39
at 105
key up 39
at 110
${up_presses}at 140
key down 37
at 250
key up 37
")
save_in(card rAchievement)
game_run(card KEEP_DATA FRAMES 280 SCRIPT_TEXT "${intended}")
e2e_expect_golden(${card_FRAME} ${CMAKE_CURRENT_LIST_DIR}/golden/achievement_card.png "the fourth achievement's card")
save_in(intended rAchievement)
game_run(intended KEEP_DATA FRAMES 400 SCRIPT_TEXT "${intended}at 290
type \"done\"
key tap 13
${console}")
e2e_expect_in_order("four achievements" "${intended_STDOUT}" "Console: Level cleared." "Console: Loading the next level ..."
                    "Driftglass: rRate starts")
expect_save(intended rRate room_count.rAchievement=1.0)

# "done" typed before the achievements set it as the answer is taken as
# wrong: the room stays.
save_in(early rAchievement)
game_run(early KEEP_DATA FRAMES 120 SCRIPT_TEXT "${boot}
at 60
type \"done\"
key tap 13
${console}")
e2e_expect_not("${early_STDOUT}" "Console: Level cleared." "Console: Wrong turn.")
expect_save(early rAchievement)

# ---- room 1, the cheat: the flag touched unable to jump.
save_in(cheat rAchievement)
game_run(cheat KEEP_DATA FRAMES 360 SCRIPT_TEXT "${boot}
at 60
key down 39
at 210
key up 39
at 250
type \"done.\"
key tap 13
${console}")
e2e_expect_in_order("the cheat" "${cheat_STDOUT}" "Console: Wrong turn." "Console: Going back ..."
                    "Driftglass: rMouse opens the maze")
expect_save(cheat rMouse map_file.0.name=log150315.txt map_file.0.csv=anti_007)
