# The tree grown to its target in the real driftglass, with a play script,
# on the fixed clock from noon, the save file read back (game_common.cmake).
# Room 28 is reached the way the game does: the console file
# "log150220.txt" opened in room 4. Then "mevirak" (the test mode), K to
# speed 1000, and the weather kept by hand as a player keeps it: rain (R)
# while the soil dries, wind (W) to bring its elements back, calm (C) once.
# No single weather grows the tree: rain floods the soil past 300 (which
# costs health) and washes the elements out (below 1.5 nothing is made,
# after 200 simulated minutes, while the store needs 500 minutes of
# growth); calm and wind dry it out within an hour. The turns below keep
# the water between about 60 and 235 and the elements between 2.2 and 2.8,
# with room to spare for a step or two of lag in either direction; the
# tree passes its target about 1900 steps after the first rain.
# - win: the tree at its full size, "done" in the answer box
#   (golden/tree_done.png);
# - win_leaves: the same, then Enter: the level is cleared and the console
#   leads back to room 4, where the file was opened (save "room" rCup).
# The play script's frames carry the typed text, so the script types the
# "done" the tree leaves in the box; before the win the room's answer is
# empty and a "done" is refused (win_early).
# After a deliberate change of the art, look at ${WORK}/<run>/frame.png and
# copy it over the golden file.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/game_common.cmake)
string(ASCII 8 bs)
# game_tree_run (game_common.cmake) goes up to the test mode in room 28;
# then K twenty times (the script's frame 213): speed 1001, which the tree's
# next step clamps to 1000.
set(speed "")
foreach(i RANGE 1 20)
  string(APPEND speed "key tap 75\nwait 1\n")
endforeach()
# The weather's turns: frame, key (82 R, 87 W, 67 C).
set(turns 274:82 444:87 559:82 685:87 801:82 927:87 1042:82 1168:87 1283:82 1409:67 1527:82 1652:87 1767:82
          1893:87 2008:82 2134:87)
set(grow "")
foreach(turn ${turns})
  string(REPLACE ":" ";" turn "${turn}")
  list(GET turn 0 at)
  list(GET turn 1 key)
  string(APPEND grow "at ${at}\nkey tap ${key}\n")
endforeach()
set(done "at 2250\ntype \"${bs}${bs}${bs}${bs}${bs}${bs}${bs}done\"\nwait 4\n")


game_tree_run(win 2275 "${speed}${grow}${done}")
e2e_expect_golden(${win_FRAME} ${CMAKE_CURRENT_LIST_DIR}/golden/tree_done.png "the tree grown to its target, \"done\" in the box")
expect_save(win rTree)

game_tree_run(win_leaves 2320 "${speed}${grow}${done}key tap 13\nwait 3\n${playthrough_rows}${playthrough_rows}")
e2e_expect_in_order("Enter on done" "${win_leaves_STDOUT}" "Driftglass: rTree grows its tree" "Console: Level cleared."
                    "Driftglass: rCup starts")
expect_save(win_leaves rCup room_count.rTree=1.0)

# Before the win the room takes no "done": Enter on it right after the
# speed keys, and the room stays.
game_tree_run(win_early 330 "${speed}at 280\ntype \"${bs}${bs}${bs}${bs}${bs}${bs}${bs}done\"\nwait 2\nkey tap 13\nwait 3\n${playthrough_rows}")
e2e_expect_not("${win_early_STDOUT}" "Level cleared.")
expect_save(win_early rTree)
