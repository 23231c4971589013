# The bomb room and the mouse maze played in the real driftglass, with play
# scripts, on the fixed clock, each run from a save file in its room and the
# save file read back where the run ends (game_common.cmake):
# - room 2 the intended way: both screws and the wire cut with the knife, the
#   panel dragged onto its attach point, "done" and Enter: room 12. The frame
#   of the armed room with its red spot lights must match
#   golden/bomb_armed.png, the one just after the snap (black lights)
#   golden/bomb_defused.png;
# - room 2 lost: a screw cut, then the countdown runs out: the white screen,
#   and 180 steps later the room starts again with the screw back in place;
# - room 2's trap: "down the red line" cut, then typed: the anti route;
# - room 12 through all four screens to the goal, "done" and Enter: room 1;
#   a jump across a wall once armed starts the room again; "lifeline" leads
#   to room 8 and "takemetothevictory" (its anti-answer) to room 2;
# - room 17's sky and clouds and room 18's flickering lamps over the clouds'
#   background, a golden frame each.
# A replayed frame carries the play script's own typed text, which replaces
# what the game wrote into keyboard_string the frame before; so the scripts
# type the word the level left typed. Every script ends the console's waits
# with Enter. After a deliberate change of the room's look, look at
# ${WORK}/armed/frame.png and ${WORK}/defused/frame.png and copy them over
# the golden frames.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/game_common.cmake)
set(save_name Congrat_this_is_your_save_file_and_you_can_delete_it_right_now)

# The boot's twelve rows, a press each: the first room starts at frame 46.
set(boot "at 10\n")
foreach(i RANGE 1 12)
  string(APPEND boot "key tap 13\nwait 1\n")
endforeach()
set(console "key tap 13\nwait 1\nkey tap 13\nwait 1\nkey tap 13\nwait 30\n")

function(save_in name room)
  game_put_file(${name} ${save_name} "{\"room\":\"@ref room(${room})\",\"room_count\":{\"rTutorialFirst\":1,\"rCup\":1},\"Version\":\"v1.3\",\"console_CRT\":true,\"console_input\":false,\"low_vfx\":0,\"map_file\":[],\"tutorial_count\":{\"I\":1,\"II\":1}}")
endfunction()
# cut(OUT FRAME X Y): the knife taken at its rest place at FRAME, carried to
# (X, Y) and let go there.
function(cut out at x y)
  set(${out} "${${out}}at ${at}\nmouse 600 300\nwait 1\nbutton down 1\nwait 2\nmouse ${x} ${y}\nwait 3\nbutton up 1\n"
      PARENT_SCOPE)
endfunction()
function(count_lines name text out)
  string(REGEX MATCHALL "${text}" found "${${name}_STDOUT}")
  list(LENGTH found n)
  set(${out} ${n} PARENT_SCOPE)
endfunction()

# ---- room 2, the intended way
set(bomb "${boot}")
cut(bomb 50 336 156)
cut(bomb 60 464 244)
cut(bomb 70 562 200)
string(APPEND bomb "at 90\nmouse 400 220\nwait 1\nbutton down 1\nwait 1\nmouse 400 330\nwait 1\nmouse 400 430\nwait 2\nbutton up 1\n")
save_in(armed rBomb)
game_run(armed KEEP_DATA FRAMES 48 SCRIPT_TEXT "${bomb}")
e2e_expect_golden(${armed_FRAME} ${CMAKE_CURRENT_LIST_DIR}/golden/bomb_armed.png "the armed bomb room")
save_in(defused rBomb)
game_run(defused KEEP_DATA FRAMES 100 SCRIPT_TEXT "${bomb}")
e2e_expect_golden(${defused_FRAME} ${CMAKE_CURRENT_LIST_DIR}/golden/bomb_defused.png "the defused bomb room")
save_in(solved rBomb)
game_run(solved KEEP_DATA FRAMES 260 SCRIPT_TEXT "${bomb}at 170\ntype \"done\"\nkey tap 13\n${console}")
e2e_expect_in_order("the bomb defused" "${solved_STDOUT}" "Driftglass: rBomb arms the bomb"
                    "Driftglass: tutorial tutorial/tutorial_5.csv starts in" "Console: Level cleared."
                    "Driftglass: rMouse opens the maze")
e2e_expect_not("${solved_STDOUT}" "ERROR" "Wrong turn")
expect_save(solved rMouse room_count.rBomb=1.0 tutorial_count.V=1.0)

# ---- room 2 lost: the first screw cut, then nothing: at 30 seconds the
# screen goes white, 180 steps later the room starts again, the screw back.
set(lost "${boot}")
cut(lost 50 336 156)
save_in(lost rBomb)
game_run(lost KEEP_DATA FRAMES 1900 SCRIPT_TEXT "${lost}")
execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_pixel ${lost_FRAME} 10 300 OUTPUT_VARIABLE white)
if(NOT white MATCHES "^800 608 255 255 255 255")
  message(FATAL_ERROR "lost: no white screen once the countdown ran out: ${white}")
endif()
save_in(restarted rBomb)
game_run(restarted KEEP_DATA FRAMES 2060 SCRIPT_TEXT "${lost}")
count_lines(restarted "Driftglass: rBomb arms the bomb" starts)
if(NOT starts EQUAL 2)
  message(FATAL_ERROR "restarted: the bomb room started ${starts} times, expected twice:\n${restarted_STDOUT}")
endif()
# The screw's silver at its place again, and no white left.
execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_pixel ${restarted_FRAME} 340 156 OUTPUT_VARIABLE screw)
execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_pixel ${restarted_FRAME} 10 300 OUTPUT_VARIABLE dark)
string(REPLACE " " ";" screw "${screw}")
list(GET screw 3 green)
if(green LESS 60 OR dark MATCHES "^800 608 255 255 255")
  message(FATAL_ERROR "restarted: the screw is not back (${screw}) or the screen is still white (${dark})")
endif()
expect_save(restarted rBomb)

# ---- room 2's trap: "down the red line" cut, then typed.
set(trap "${boot}")
cut(trap 50 100 540)
save_in(trap rBomb)
game_run(trap KEEP_DATA FRAMES 160 SCRIPT_TEXT "${trap}at 80\ntype \"down the red line\"\nkey tap 13\n${console}")
e2e_expect_in_order("the trap" "${trap_STDOUT}" "Driftglass: rBomb arms the bomb" "Console: Wrong turn."
                    "Console: Going back ...")
# The world map (room 6) says nothing on entry: the save shows the game got there.
expect_save(trap rWorld map_file.0.name=log150220.txt map_file.0.csv=anti_005)

# ---- room 12 through its four screens (120 steps a second; the window's
# place is the view's, the room's x the view's plus 800 a screen), the goal,
# "done" and Enter: room 1. The cursor glides, at most 16 pixels a step, as
# a hand moves it: a warp then moves its room place alone.
# game_glide (game_common.cmake) moves the cursor from (glide_x, glide_y) at
# frame glide_at, a frame a step.
set(glide_at 50)
set(glide_x 150)
set(glide_y 250)
set(maze "${boot}at 50\nmouse 150 250\n")
set(glide_at 80)
# The start trigger after its 15 steps, below the first screen's wall to its
# warp zone; above the second's, past the hazard, to beside its zone, which
# wakes a second after the view came (until then it ignores the cursor),
# then into it; below the third's, above the shooter's line; above the
# fourth's to the goal.
game_glide(maze 80 250 150 400 650 400 720 250)
game_glide(maze 720 112 110 112 110 250)
math(EXPR glide_at "${glide_at} + 130")
game_glide(maze 75 250)
game_glide(maze 75 370 750 370 720 250)
game_glide(maze 720 150 80 150 75 250)
math(EXPR typed_at "${glide_at} + 30")
save_in(maze rMouse)
math(EXPR maze_frames "${typed_at} + 100")
game_run(maze KEEP_DATA FRAMES ${maze_frames} SCRIPT_TEXT "${maze}at ${typed_at}\ntype \"done\"\nkey tap 13\n${console}")
e2e_expect_in_order("the maze" "${maze_STDOUT}" "Driftglass: rMouse opens the maze" "Console: Level cleared."
                    "Console: Loading the next level ...")
e2e_expect_not("${maze_STDOUT}" "ERROR" "Wrong turn")
count_lines(maze "Driftglass: rMouse opens the maze" starts)
if(NOT starts EQUAL 1)
  message(FATAL_ERROR "maze: the maze started ${starts} times:\n${maze_STDOUT}")
endif()
expect_save(maze rAchievement room_count.rMouse=1.0)

# Armed, a jump across the first screen's wall starts the room again.
save_in(jump rMouse)
game_run(jump KEEP_DATA FRAMES 140 SCRIPT_TEXT "${boot}at 50\nmouse 150 250\nat 80\nmouse 80 250\nat 90\nmouse 500 250\nwait 1\nmouse 150 250\n")
count_lines(jump "Driftglass: rMouse opens the maze" starts)
if(NOT starts EQUAL 2)
  message(FATAL_ERROR "jump: the maze started ${starts} times, expected twice:\n${jump_STDOUT}")
endif()

# "lifeline" and "takemetothevictory" in room 12.
foreach(case "lifeline|Level cleared.|rHangman" "takemetothevictory|Wrong turn.|rBomb arms the bomb")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 word)
  list(GET case 1 said)
  list(GET case 2 room)
  save_in(${word} rMouse)
  game_run(${word} KEEP_DATA FRAMES 160 SCRIPT_TEXT "${boot}at 60\ntype \"${word}\"\nkey tap 13\n${console}")
  e2e_expect_in_order("${word}" "${${word}_STDOUT}" "Driftglass: rMouse opens the maze" "Console: ${said}"
                      "Driftglass: ${room}")
endforeach()

# ---- the scenery in its rooms: room 17's sky behind the walking room (its
# clouds above the way) and room 18's lamps in their flicker, on the fixed
# clock from a fixed seed: golden/scenery_sky.png and
# golden/scenery_lamps.png.
foreach(case "sky|rn005" "lamps|rn006")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 room)
  save_in(${name} ${room})
  game_run(${name} KEEP_DATA FRAMES 120 SCRIPT_TEXT "${boot}")
  e2e_expect_not("${${name}_STDOUT}" "ERROR")
  e2e_expect_golden(${${name}_FRAME} ${CMAKE_CURRENT_LIST_DIR}/golden/scenery_${name}.png "room ${room}'s scenery")
endforeach()
