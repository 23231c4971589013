# A new game played through the first chapter in one run of the real
# driftglass, with a play script, on the fixed clock, in its own save area:
# the boot, room 29 to its question and "start", room 4 "cup", 21 by the
# jump onto the pillar, 10 by the first song's title, 6 "cartographer", 2 by
# the cuts and the snap, 12 through its four screens, 1 by four
# achievements, 22 "5", 20 and the console's "readme.txt", 11 to "leave",
# which leads to room 13. Every room's start is logged; the test compares
# the rooms with that route, reads back the save file as it was 60 frames
# into each room (the save the room before left) and compares that frame
# with golden/play_new_NN_ROOM.png. The saves must also be those of
# data/playthrough_saves.json, which the next stretches start from.
# After a deliberate change of a look, compare ${WORK}/new_game/shots/*.png
# by eye and copy them over their goldens; after a deliberate change of a
# save, copy ${WORK}/saves.json over data/playthrough_saves.json.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/game_common.cmake)

set(play "${playthrough_boot}")
# Room 29, the first tutorial (its first frame 46): two click lines, a
# mouse line ended by 2000 pixels of movement, a name, the greeting, then
# the question, answered "start".
string(APPEND play "at 250\nbutton click 1\nat 450\nbutton click 1\nat 620\nmouse 0 0\nwait 1\nmouse 700 500\n"
                   "wait 1\nmouse 0 0\nwait 1\nmouse 700 500\nwait 1\nmouse 0 0\nat 900\ntype \"Ada\"\nkey tap 13\n"
                   "at 1000\nbutton click 1\nat 1210\n")
playthrough_answer(play "start" 3)
# Room 4.
playthrough_answer(play "cup" 0)
# Room 21: right to the pillar, a held jump onto it, the flag on top.
string(APPEND play "key down 39\nwait 100\nkey down 38\nwait 40\nkey up 38\nwait 30\nkey up 39\n${playthrough_between}")
# Room 10: play (the mouse on the play button), then the first song's title.
string(APPEND play "mouse 330 360\nwait 2\nbutton click 1\nwait 10\n")
playthrough_answer(play "GLASS RAIN" 0)
# Room 6.
playthrough_answer(play "cartographer" 0)
# Room 2: the knife lies on its shelf at its rest place: taken there, both
# screws and the wire cut with it (each cut puts it back on the shelf, where
# it is taken again), the panel dragged onto its attach point, then "done"
# (the answer the snap set).
string(APPEND play "mouse 600 300\nwait 150\n")
set(take "")
foreach(point "336 156" "464 244" "562 200")
  string(APPEND play "${take}button down 1\nwait 2\nmouse ${point}\nwait 3\nbutton up 1\nwait 3\n")
  set(take "mouse 600 300\nwait 1\n")
endforeach()
string(APPEND play "wait 2\nmouse 400 220\nwait 1\nbutton down 1\nwait 1\nmouse 400 330\nwait 1\nmouse 400 430\n"
                   "wait 2\nbutton up 1\nwait 80\n")
playthrough_answer(play "done" 0)
# Room 12 (120 steps a second), through its four screens: the start trigger
# after its 15 steps, below the first screen's wall, above the second's, past
# the hazard, into its zone once it woke, below the third's, above the
# fourth's to the goal; then "done".
string(APPEND play "mouse 150 250\nwait 31\n")
set(glide_x 150)
set(glide_y 250)
game_glide(play 80 250 150 400 650 400 720 250)
game_glide(play 720 112 110 112 110 250)
string(APPEND play "wait 130\n")
game_glide(play 75 250)
game_glide(play 75 370 750 370 720 250)
game_glide(play 720 150 80 150 75 250)
string(APPEND play "wait 30\n")
playthrough_answer(play "done" 0)
# Room 1: past the speed-change line, up pressed eleven times on the ground,
# back over the line and off the left edge to the flag: four achievements,
# then "done".
string(APPEND play "key down 39\nwait 45\nkey up 39\nwait 5\n")
foreach(i RANGE 1 11)
  string(APPEND play "key tap 38\n")
endforeach()
string(APPEND play "wait 8\nkey down 37\nwait 110\nkey up 37\nwait 40\n")
playthrough_answer(play "done" 0)
# Room 22.
playthrough_answer(play "5" 0)
# Room 20: the console it granted, and the file it gave.
playthrough_command(play "console" 20)
playthrough_command(play "open readme.txt" 10)
string(APPEND play "${playthrough_rows}")
# Room 11: each waiting line of "before" clicked once it has typed in, the
# fourth moving on by itself; on the "leave" line, "leave".
string(APPEND play "wait 200\nbutton click 1\nwait 200\nbutton click 1\nwait 200\nbutton click 1\nwait 400\n"
                   "button click 1\nwait 60\n")
playthrough_answer(play "leave" 0)

set(route rInit rTutorialFirst rCup rPlatformer rListen rWorld rBomb rMouse rAchievement rRate rdemoend rGal rn001)
playthrough_run(new_game "" "${play}" 4800)
expect_route(new_game ${route})
# The save as each room found it: the room, the rooms cleared, the console's
# files, the tutorials shown.
expect_room_save(new_game 2 rTutorialFirst tutorial_count={})
expect_room_save(new_game 3 rCup room_count.rTutorialFirst=1.0)
expect_room_save(new_game 4 rPlatformer room_count.rCup=1.0 tutorial_count.I=1.0)
expect_room_save(new_game 5 rListen room_count.rPlatformer=1.0 tutorial_count.II=1.0)
expect_room_save(new_game 6 rWorld room_count.rListen=1.0 tutorial_count.III=1.0)
expect_room_save(new_game 7 rBomb room_count.rWorld=1.0)
expect_room_save(new_game 8 rMouse room_count.rBomb=1.0 tutorial_count.V=1.0)
expect_room_save(new_game 9 rAchievement room_count.rMouse=1.0)
expect_room_save(new_game 10 rRate room_count.rAchievement=1.0)
expect_room_save(new_game 11 rdemoend room_count.rRate=1.0)
expect_room_save(new_game 12 rGal map_file.0.name=readme.txt map_file.0.csv=con_readme console_input=ON)
expect_room_save(new_game 13 rn001 room_count.rGal=-1.0 map_file.0.name=readme.txt)
playthrough_expect_saves(new_game new_game 3 13)
# The boot (room 9) lasts fewer frames than the shots wait: its console is
# game_boot's golden frame.
expect_room_frames(new_game play_new 2 3 4 5 6 7 8 9 10 11 12 13)
