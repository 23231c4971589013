# The puzzle levels in the real driftglass, with play scripts, on the fixed
# clock, each run with its own save area and the save file read back
# (game_common.cmake):
# - from a save in room 12, "lifeline": room 8, the hangman; its twelve
#   letters typed one by one win it (golden/hangman_won.png: the whole
#   phrase, the counters "0 12 12"), Enter: room 22;
# - a second run guesses seven wrong letters: "you lose." over the whole
#   gallows (golden/hangman_lost.png), the last right letters no longer win,
#   and "restart" starts the room again;
# - room 10: play (the mouse on the play button), the first song's title in
#   another case, Enter: room 6; "mp3" takes the anti route;
# - room 6: "cartographer": room 2;
# - room 28 from its console file: the test mode, k 1000 and the open panel
#   (golden/tree_room.png).
# After a deliberate change of the art, look at ${WORK}/<run>/frame.png and
# copy it over the golden file.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/game_common.cmake)
set(save_name Congrat_this_is_your_save_file_and_you_can_delete_it_right_now)
string(ASCII 8 bs)

set(boot "at 10\n")
foreach(i RANGE 1 12)
  string(APPEND boot "key tap 13\nwait 1\n")
endforeach()
# The console's level change: a press a row.
set(rows "")
foreach(i RANGE 1 4)
  string(APPEND rows "key tap 13\nwait 1\n")
endforeach()

function(save_in room out)
  set(${out} "{\"room\":\"@ref room(${room})\",\"room_count\":{\"rTutorialFirst\":1},\"Version\":\"v1.3\",\"console_CRT\":true,\"console_input\":false,\"low_vfx\":0,\"map_file\":[],\"tutorial_count\":{\"I\":1,\"II\":1,\"III\":1}}" PARENT_SCOPE)
endfunction()

# Letters typed one at a time, each confirmed; the play script's own text
# buffer keeps the one before, hence the backspace.
function(letters out first)
  set(text "")
  set(lead "")
  foreach(c ${ARGN})
    string(APPEND text "type \"${lead}${c}\"\nwait 2\nkey tap 13\nwait 3\n")
    set(lead "${bs}")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# ---- the hangman, from room 12's "lifeline"
save_in(rMouse in_maze)
letters(win 1 w e l c o m t b a k s p)
set(to_hangman "${boot}
at 100
type \"lifeline\"
key tap 13
at 110
${rows}at 160
type \"${bs}${bs}${bs}${bs}${bs}${bs}${bs}${bs}\"
wait 2
")
game_put_file(hangman_won ${save_name} "${in_maze}")
game_run(hangman_won KEEP_DATA FRAMES 300 SCRIPT_TEXT "${to_hangman}${win}")
e2e_expect_in_order("lifeline" "${hangman_won_STDOUT}" "Driftglass: rMouse opens the maze" "Console: Level cleared."
                    "Driftglass: rHangman plays its hangman")
e2e_expect_golden(${hangman_won_FRAME} ${CMAKE_CURRENT_LIST_DIR}/golden/hangman_won.png "the won phrase")
game_put_file(hangman_next ${save_name} "${in_maze}")
# The run's play script holds the typed text itself (its frames carry the
# text buffer), so "done" is typed over the last letter: the answer the
# hangman made.
game_run(hangman_next KEEP_DATA FRAMES 420 SCRIPT_TEXT "${to_hangman}${win}type \"${bs}done\"\nwait 2\nkey tap 13\nwait 2\n${rows}")
e2e_expect_in_order("done" "${hangman_next_STDOUT}" "Driftglass: rHangman plays its hangman" "Console: Level cleared."
                    "Driftglass: rRate starts")
expect_save(hangman_next rRate room_count.rHangman=1.0)

# Seven wrong letters lose; the phrase's letters after them win nothing (an
# Enter then is refused: the box holds no answer); "restart" starts again.
letters(lose 1 q z x y j f g w e l c o m t b a k s p)
game_put_file(hangman_lost ${save_name} "${in_maze}")
game_run(hangman_lost KEEP_DATA FRAMES 345 SCRIPT_TEXT "${to_hangman}${lose}")
e2e_expect_golden(${hangman_lost_FRAME} ${CMAKE_CURRENT_LIST_DIR}/golden/hangman_lost.png "you lose.")
game_put_file(hangman_restart ${save_name} "${in_maze}")
game_run(hangman_restart KEEP_DATA FRAMES 400 SCRIPT_TEXT "${to_hangman}${lose}type \"${bs}done\"\nwait 2\nkey tap 13\nwait 2\ntype \"${bs}${bs}${bs}${bs}restart\"\nwait 2\nkey tap 13\nwait 10\n")
string(REGEX MATCHALL "rHangman plays its hangman" started "${hangman_restart_STDOUT}")
list(LENGTH started started)
if(NOT started EQUAL 2)
  message(FATAL_ERROR "restart: the hangman room started ${started} times, expected twice:\n${hangman_restart_STDOUT}")
endif()
e2e_expect_not("${hangman_restart_STDOUT}" "rRate starts")
expect_save(hangman_restart rHangman)

# ---- the song room: play, then the first song's title in capitals
save_in(rListen in_listen)
set(listen "${boot}
at 100
mouse 330 360
wait 2
button click 1
wait 10
type \"GLASS RAIN\"
wait 2
key tap 13
wait 3
${rows}")
game_put_file(songs ${save_name} "${in_listen}")
game_run(songs KEEP_DATA FRAMES 200 SCRIPT_TEXT "${listen}")
e2e_expect_in_order("the first song" "${songs_STDOUT}" "Driftglass: rListen plays its songs" "Console: Level cleared.")
expect_save(songs rWorld)
# Before play the title is no answer.
game_put_file(songs_early ${save_name} "${in_listen}")
game_run(songs_early KEEP_DATA FRAMES 200 SCRIPT_TEXT "${boot}at 100\ntype \"glass rain\"\nwait 2\nkey tap 13\nwait 3\n${rows}")
expect_save(songs_early rListen)
# "mp3" takes the anti route to room 21, with the console file "log150114.txt".
game_put_file(songs_anti ${save_name} "${in_listen}")
game_run(songs_anti KEEP_DATA FRAMES 260 SCRIPT_TEXT "${boot}at 100\ntype \"mp3\"\nwait 2\nkey tap 13\nwait 3\n${rows}${rows}")
expect_save(songs_anti rPlatformer map_file.0.name=log150114.txt map_file.0.csv=anti_003)

# ---- the world map: "cartographer" leads to room 2
save_in(rWorld in_world)
game_put_file(world ${save_name} "${in_world}")
game_run(world KEEP_DATA FRAMES 200 SCRIPT_TEXT "${boot}at 100\ntype \"Cartographer\"\nwait 2\nkey tap 13\nwait 3\n${rows}")
expect_save(world rBomb)

# ---- the tree room, from the console file "log150220.txt" opened in room 4:
# "mevirak" (the banner), K pressed to k 1000, the panel opened: its golden
# frame shows x1000, the clock at the run's 07:05 and the morning's
# sunlight. The tree grown to "done" in the real game is game_tree_win's,
# its win against its rules the fixture test's (game_puzzle_levels).
set(speed "")
foreach(i RANGE 1 20)
  string(APPEND speed "key tap 75\nwait 1\n")
endforeach()
set(to_tree "${game_to_tree}${speed}mouse 30 30
wait 2
button click 1
wait 10
")
game_put_file(tree ${save_name} "${game_tree_save}")
game_run(tree KEEP_DATA FRAMES 330 LOCAL_TIME "2026-03-14 07:05:00" SCRIPT_TEXT "${to_tree}")
e2e_expect_in_order("log150220.txt" "${tree_STDOUT}" "Driftglass: rCup starts" "Console: > open 1"
                    "Console: Following the map ..." "Driftglass: rTree grows its tree")
e2e_expect_golden(${tree_FRAME} ${CMAKE_CURRENT_LIST_DIR}/golden/tree_room.png "the tree room in test mode, its panel open")
expect_save(tree rTree)
