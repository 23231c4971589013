# Playing from level to level in the real driftglass, with play scripts, on
# the fixed clock, each run with its own save area and the save file read
# back where the run ends (game_common.cmake):
# - a new game: the boot, room 29 (a wrong word there flashes the box: red
#   above the bar in the frame of the Enter, gone a second later), "start",
#   room 4, "cup", the console's "con_gj" lines, room 21; the save's room is
#   room 21 and room_count holds rooms 29 and 4 once each;
# - the anti route: "?" in room 4 shows "con_fky" and lands in room 0 with
#   "tutorial.log" in the file list, whose table plays and leads to room 25;
#   "2" there returns to room 4, the punishment tutorial counted (so not
#   shown);
# - the anti route of room 22 ("1"), which passes no room 0: room 1 shows the
#   punishment tutorial once, and a restart there neither shows it again nor
#   counts the room;
# - "console" in room 4 opens the console (the file granted it), "ls" lists
#   the file, "exit" returns to the room with the typed text restored: the
#   frame, with room 4's title card and the answer box, must match
#   golden/level_title.png;
# - tutorial "I" in room 4 after its 5 seconds: golden/tutorial_page.png;
#   Enter turns it to its second page;
# - the whole first tutorial: golden/first_tutorial_click.png and
#   golden/first_tutorial_question.png, then room 4; a table of the test's
#   own: refusals, mouse lines, markup typed as a name, the last row kept.
# Every script ends the console's waits with Enter (one row a press), so a
# run takes a few hundred frames. After a deliberate change of the card or
# the box, look at ${WORK}/console/frame.png and copy it over
# tests/e2e/golden/level_title.png (and ${WORK}/tutorial_page/frame.png over
# golden/tutorial_page.png).
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/game_common.cmake)
set(save_name Congrat_this_is_your_save_file_and_you_can_delete_it_right_now)
string(ASCII 8 bs)

# The boot's twelve rows, a press each: the first room starts at frame 46,
# before the alarm that flips the look "@crt" flipped back would come (so the
# table's end flips it back, and the first room saves the save file's look).
set(boot "at 10\n")
foreach(i RANGE 1 12)
  string(APPEND boot "key tap 13\nwait 1\n")
endforeach()


# The red of the wrong-answer flash just above the bar.
function(flash_red name out)
  execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_pixel ${${name}_FRAME} 400 560
                  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  string(STRIP "${o}" o)
  string(REPLACE " " ";" o "${o}")
  list(LENGTH o n)
  if(NOT rc EQUAL 0 OR NOT n EQUAL 6)
    message(FATAL_ERROR "${name}: no pixel read from ${${name}_FRAME} (${rc}): ${o}${e}")
  endif()
  list(GET o 2 red)
  list(GET o 3 green)
  math(EXPR red "${red} - ${green}")
  set(${out} ${red} PARENT_SCOPE)
endfunction()

# ---- a new game
set(new_game "${boot}
at 100
type \"xyz\"
key tap 13
at 170
type \"${bs}${bs}${bs}start\"
key tap 13
at 190
key tap 13
wait 1
key tap 13
at 220
type \"${bs}${bs}${bs}${bs}${bs}cup\"
key tap 13
at 240
key tap 13
wait 1
key tap 13
wait 30
")
# Room 29, the frame of the wrong word's Enter, then a second later.
game_run(new_29 SCRIPT_TEXT "${new_game}" FRAMES 104)
e2e_expect_in_order("a new game" "${new_29_STDOUT}" "Console: DRIFTGLASS TERMINAL" "Console: Welcome back."
                    "Driftglass: rTutorialFirst plays the first tutorial")
expect_save(new_29 rTutorialFirst console_CRT=ON)
flash_red(new_29 red)
if(red LESS 100)
  message(FATAL_ERROR "no wrong-answer flash in the frame of the Enter (red above green by ${red})")
endif()
game_run(new_29_later SCRIPT_TEXT "${new_game}" FRAMES 164)
flash_red(new_29_later red)
if(NOT red EQUAL 0)
  message(FATAL_ERROR "the wrong-answer flash is still there a second later (red above green by ${red})")
endif()
# Room 4 after "start", then room 21 after "cup".
game_run(new_4 SCRIPT_TEXT "${new_game}" FRAMES 210)
e2e_expect_in_order("start" "${new_4_STDOUT}" "Driftglass: rTutorialFirst plays the first tutorial" "Console: Level cleared."
                    "Console: Loading the next level ..." "Driftglass: rCup starts")
expect_save(new_4 rCup room_count.rTutorialFirst=1.0)
game_run(new_21 SCRIPT_TEXT "${new_game}" FRAMES 280)
e2e_expect_in_order("cup" "${new_21_STDOUT}" "Driftglass: rCup starts"
                    "Driftglass: tutorial tutorial/tutorial_1.csv starts in" "Console: Level cleared."
                    "Console: Loading the next level ..." "Driftglass: tutorial tutorial/tutorial_2.csv starts in")
expect_save(new_21 rPlatformer room_count.rTutorialFirst=1.0 room_count.rCup=1.0 tutorial_count.I=1.0
            tutorial_count.II=1.0)

# ---- tutorial "I" in room 4: nothing of it before its 5 seconds (the panel's
# place still black at frame 470), then its first page whole (frame 800:
# golden/tutorial_page.png, both entries on their panels under their
# headings); the save counts it.
set(to_cup "${boot}
at 170
type \"start\"
key tap 13
")
game_run(tutorial_early SCRIPT_TEXT "${to_cup}" FRAMES 470)
execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_pixel ${tutorial_early_FRAME} 300 120 OUTPUT_VARIABLE early)
if(NOT early MATCHES "^800 608 0 0 0 255")
  message(FATAL_ERROR "tutorial I shows before its 5 seconds: ${early}")
endif()
game_run(tutorial_page SCRIPT_TEXT "${to_cup}" FRAMES 800)
e2e_expect_golden(${tutorial_page_FRAME} ${CMAKE_CURRENT_LIST_DIR}/golden/tutorial_page.png "tutorial I, page 1")
expect_save(tutorial_page rCup tutorial_count.I=1.0)
# Enter turns it: page 2 (one entry at the top) without page 1's second
# panel, whose place is black again.
game_run(tutorial_turned SCRIPT_TEXT "${to_cup}at 810\nkey tap 13\n" FRAMES 900)
execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_pixel ${tutorial_page_FRAME} 300 260 OUTPUT_VARIABLE second_before)
execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_pixel ${tutorial_turned_FRAME} 300 260 OUTPUT_VARIABLE second_after)
execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_pixel ${tutorial_turned_FRAME} 300 100 OUTPUT_VARIABLE first_after)
if(second_before MATCHES "^800 608 0 0 0 255" OR NOT second_after MATCHES "^800 608 0 0 0 255"
   OR first_after MATCHES "^800 608 0 0 0 255")
  message(FATAL_ERROR "Enter did not turn tutorial I to its second page: page 1 at the second panel "
                      "${second_before}, then there ${second_after} and at the top ${first_after}")
endif()

# ---- the whole first tutorial of a new game: two click lines (the second
# waiting, its prompt lit: golden/first_tutorial_click.png), a mouse line
# ended by 2000 pixels of movement, a name typed into the box, the empty row
# skipped, the greeting with the name, the question
# (golden/first_tutorial_question.png; the typed name is still in the play
# script's own text buffer, hence the backspaces), "start": room 4.
set(first "${boot}
at 250
button click 1
at 450
button click 1
at 620
mouse 0 0
wait 1
mouse 700 500
wait 1
mouse 0 0
wait 1
mouse 700 500
wait 1
mouse 0 0
at 900
type \"Ada\"
key tap 13
at 1000
button click 1
at 1210
type \"${bs}${bs}${bs}start\"
key tap 13
")
game_run(first_click SCRIPT_TEXT "${first}" FRAMES 440)
e2e_expect_golden(${first_click_FRAME} ${CMAKE_CURRENT_LIST_DIR}/golden/first_tutorial_click.png "a waiting click line")
game_run(first_question SCRIPT_TEXT "${first}" FRAMES 1200)
e2e_expect_golden(${first_question_FRAME} ${CMAKE_CURRENT_LIST_DIR}/golden/first_tutorial_question.png
                  "the question line")
game_run(first_done SCRIPT_TEXT "${first}" FRAMES 1400)
e2e_expect_in_order("the first tutorial" "${first_done_STDOUT}" "Driftglass: rTutorialFirst plays the first tutorial"
                    "Console: Level cleared." "Driftglass: rCup starts")
expect_save(first_done rCup room_count.rTutorialFirst=1.0)

# ---- a first tutorial of the test's own table (data file built with it in
# place of the game's): a word typed on a click line is refused with the
# flash; two mouse lines, the second ending at once on the movement the
# first took; a name with markup ("[spr_x][/]") taken on the input line
# without a flash and shown as typed (golden/first_tutorial_markup.png); a
# table that ends with a click line stays on it after its click.
# The description, its tables' list and the files it names copied into a
# folder of their own, the test's table over the game's.
file(REMOVE_RECURSE ${WORK}/own)
file(COPY ${CONTENT_DIR}/driftglass.wadkit ${CONTENT_DIR}/tables.wadkit ${CONTENT_DIR}/scripts ${CONTENT_DIR}/tutorial
     DESTINATION ${WORK}/own)
file(WRITE ${WORK}/own/scripts/tutorial_I.csv
     "click,One.\r\nmouse,Move.\r\nmouse,Again.\r\ninput,Name?\r\n,\r\nclick,\"Hi <inputs>.\"\r\n")
execute_process(COMMAND ${WADKIT} -I ${BUILD_DIR}/content -I ${CONTENT_DIR}
                        ${WORK}/own/driftglass.wadkit ${WORK}/own/own_game.win
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wadkit own_game failed (${rc}):\n${o}${e}")
endif()
set(own "${boot}
at 150
type \"xyz\"
key tap 13
at 300
button click 1
at 450
mouse 0 0
wait 1
mouse 700 500
wait 1
mouse 0 0
wait 1
mouse 700 500
at 800
type \"${bs}${bs}${bs}[spr_x][/]\"
key tap 13
at 1000
button click 1
")
game_run(own_refused GAME ${WORK}/own/own_game.win SCRIPT_TEXT "${own}" FRAMES 156)
flash_red(own_refused red)
if(red LESS 100)
  message(FATAL_ERROR "a word on a click line was not refused with the flash (red above green by ${red})")
endif()
game_run(own_taken GAME ${WORK}/own/own_game.win SCRIPT_TEXT "${own}" FRAMES 816)
flash_red(own_taken red)
if(NOT red EQUAL 0)
  message(FATAL_ERROR "the name on the input line flashed the box (red above green by ${red})")
endif()
game_run(own_markup GAME ${WORK}/own/own_game.win SCRIPT_TEXT "${own}" FRAMES 980)
e2e_expect_golden(${own_markup_FRAME} ${CMAKE_CURRENT_LIST_DIR}/golden/first_tutorial_markup.png
                  "the name with markup shown as typed")
# The last row again after its click (the box dimmed by then):
# golden/first_tutorial_last.png.
game_run(own_last GAME ${WORK}/own/own_game.win SCRIPT_TEXT "${own}" FRAMES 1340)
e2e_expect_golden(${own_last_FRAME} ${CMAKE_CURRENT_LIST_DIR}/golden/first_tutorial_last.png
                  "the last row, again after its click")
expect_save(own_last rTutorialFirst)

# ---- the anti route, from a save in room 4
set(in_cup "{\"room\":\"@ref room(rCup)\",\"room_count\":{\"rTutorialFirst\":1},\"Version\":\"v1.3\",\"console_CRT\":true,\"console_input\":false,\"low_vfx\":0,\"map_file\":[],\"tutorial_count\":{\"I\":1}}")
set(anti "${boot}
at 100
type \"?\"
key tap 13
at 115
key tap 13
wait 1
key tap 13
at 130
")
foreach(i RANGE 1 6)
  string(APPEND anti "key tap 13\nwait 1\n")
endforeach()
string(APPEND anti "at 170
type \"${bs}2\"
key tap 13
at 185
key tap 13
wait 1
key tap 13
wait 30
")
foreach(case "r000|125" "rt01|160" "rCup|220")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 room)
  list(GET case 1 frames)
  game_put_file(anti_${room} ${save_name} "${in_cup}")
  game_run(anti_${room} SCRIPT_TEXT "${anti}" FRAMES ${frames} KEEP_DATA)
endforeach()
e2e_expect_in_order("?" "${anti_r000_STDOUT}" "Driftglass: rCup starts" "Console: Wrong turn." "Console: Going back ..."
                    "Driftglass: r000 starts" "Console: tutorial.log")
expect_save(anti_r000 r000 map_file.0.name=tutorial.log map_file.0.csv=anti_001 console_input=ON tutorial_count.P=1.0)
e2e_expect_in_order("tutorial.log" "${anti_rt01_STDOUT}" "Console: tutorial.log" "Console: Opening the tutorial ..."
                    "Driftglass: rt01 rolls its lines")
expect_save(anti_rt01 rt01)
e2e_expect_in_order("2" "${anti_rCup_STDOUT}" "Driftglass: rt01 rolls its lines" "Console: Level cleared."
                    "Driftglass: rCup starts")
# Punished, the player's next rooms ask for the punishment tutorial, which
# room 0 counted: it is not shown.
e2e_expect_not("${anti_rCup_STDOUT}" "tutorial_punishment.csv")
expect_save(anti_rCup rCup map_file.0.name=tutorial.log tutorial_count.P=1.0 room_count.r000=1.0 room_count.rt01=1.0)

# ---- the anti route of room 22, which passes no room 0: the punished player
# sees the punishment tutorial in room 1, once (the save counts it, and a
# restart there does not show it again).
set(in_rate "{\"room\":\"@ref room(rRate)\",\"room_count\":{\"rTutorialFirst\":1},\"Version\":\"v1.3\",\"console_CRT\":true,\"console_input\":false,\"low_vfx\":0,\"map_file\":[],\"tutorial_count\":{}}")
game_put_file(anti_rate ${save_name} "${in_rate}")
game_run(anti_rate KEEP_DATA FRAMES 175 SCRIPT_TEXT "${boot}
at 100
type \"1\"
key tap 13
at 115
key tap 13
wait 1
key tap 13
at 150
type \"${bs}restart\"
key tap 13
")
e2e_expect_in_order("1" "${anti_rate_STDOUT}" "Driftglass: rRate starts" "Console: Wrong turn."
                    "Driftglass: tutorial tutorial/tutorial_punishment.csv starts in")
e2e_expect_not("${anti_rate_STDOUT}" "stands in")
string(REGEX MATCHALL "tutorial_punishment.csv" shown "${anti_rate_STDOUT}")
list(LENGTH shown shown)
if(NOT shown EQUAL 1)
  message(FATAL_ERROR "the punishment tutorial was shown ${shown} times, expected once:\n${anti_rate_STDOUT}")
endif()
expect_save(anti_rate rAchievement map_file.0.name=log150421.txt map_file.0.csv=anti_009 tutorial_count.P=1.0
            room_count.rRate=1.0)
string(JSON got ERROR_VARIABLE bad GET "${anti_rate_SAVE}" room_count rAchievement)
if(bad STREQUAL "NOTFOUND")
  message(FATAL_ERROR "the restart in room 1 counted the room (${got}):\n${anti_rate_SAVE}")
endif()

# ---- the console, from the save the anti route left
game_put_file(console ${save_name} "${anti_rCup_SAVE}")
game_run(console FRAMES 150 KEEP_DATA SCRIPT_TEXT "${boot}
at 90
type \"console\"
key tap 13
at 105
type \"${bs}${bs}${bs}${bs}${bs}${bs}${bs}ls\"
key tap 13
at 120
type \"${bs}${bs}exit\"
key down 13
")
e2e_expect_in_order("console" "${console_STDOUT}" "Driftglass: rCup starts" "Console: > ls"
                    "Console: 1. tutorial.log  " "Console: > exit")
e2e_expect_not("${console_STDOUT}" "Unknown command")
e2e_expect_golden(${console_FRAME} ${CMAKE_CURRENT_LIST_DIR}/golden/level_title.png "room 4's title card and answer box")
