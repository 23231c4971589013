# Side routes that come back, and the two other ways in, in the real
# driftglass, with play scripts, on the fixed clock, each run's rooms
# compared with the route and its save read back as it was 60 frames into
# each room; the saves are those the playthroughs found in the rooms
# (data/playthrough_new_game.json, data/playthrough_chapter.json):
# - in room 15 the console's "dev_log_13.txt" leads to the null room, whose
#   "null" leads back (the null room is never saved);
# - room 17's door taken unrepaired leads to room 3, whose door, reached
#   before the spike wall, leads back to room 17;
# - a broken save: the secret room, ten seconds later room 4;
# - the data file in debug mode starts in room 27, whose " " leads to room 1.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/game_common.cmake)

# ---- the null room and back
playthrough_save(chapter 04_rn003 in_rn003)
set(play "${playthrough_boot}at 100\n")
playthrough_command(play "console" 6)
playthrough_command(play "open dev_log_13.txt" 4)
string(APPEND play "${playthrough_rows}${playthrough_rows}wait 60\n")
playthrough_answer(play "null" 0)
playthrough_run(null_room "${in_rn003}" "${play}" 600)
expect_route(null_room rInit rn003 rNull rn003)
e2e_expect_in_order("dev_log_13.txt" "${null_room_STDOUT}" "Driftglass: rn003 starts" "Console: > open dev_log_13.txt"
                    "Driftglass: rNull starts" "Console: Level cleared." "Driftglass: rn003 starts")
expect_room_save(null_room 3 rn003 map_file.2.name=dev_log_13.txt)
expect_room_save(null_room 4 rn003 room_count.rNull=1.0)

# ---- room 17's unrepaired door, room 3 survived, back to room 17
playthrough_save(chapter 06_rn005 in_rn005)
set(enters "")
foreach(i RANGE 1 40)
  string(APPEND enters "key tap 13\nwait 3\n")
endforeach()
playthrough_run(warning "${in_rn005}"
                "${playthrough_boot}at 110\nkey down 39\nat 172\nkey up 39\nkey tap 13\nat 200\nkey down 39\nat 330\nkey up 39\n${enters}"
                600)
expect_route(warning rInit rn005 rWarning rn005)
expect_room_save(warning 3 rWarning room_count.rn005=1.0)
expect_room_save(warning 4 rn005 room_count.rWarning=1.0)

# ---- a broken save: the secret room, then room 4
playthrough_run(secret "{ not a save" "at 700\nkey tap 13\nwait 1\nkey tap 13\nwait 1\nkey tap 13\nwait 60\n" 800)
expect_route(secret rInit rSecret rCup)
e2e_expect_in_order("the secret room" "${secret_STDOUT}" "Driftglass: rSecret shows its text"
                    "Console: Checking the save file ..." "Driftglass: rCup starts")
e2e_expect_not("${secret_STDOUT}" "Save file loaded.")
expect_room_save(secret 2 rSecret map_file=[] room_count.rInit=1.0)
expect_room_save(secret 3 rCup room_count.rSecret=1.0)

# ---- the data file in debug mode (bit 0 of the header's first word clear):
# room 27, then " "
game_make_debug_data()
playthrough_save(new_game 03_rCup in_cup)
set(play "at 100\n")
playthrough_answer(play " " 0)
playthrough_run(debug_start "${in_cup}" "${play}" 400 GAME ${WORK}/debug/debug_game.win)
expect_route(debug_start rInit rTest rAchievement)
e2e_expect_not("${debug_start_STDOUT}" "Console: DRIFTGLASS TERMINAL")
expect_room_save(debug_start 2 rTest room_count.rTutorialFirst=1.0 tutorial_count.I=1.0)
expect_room_save(debug_start 3 rAchievement room_count.rTest=1.0)
