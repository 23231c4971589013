# The hint overlay and the developers' rooms in the real driftglass, with
# play scripts, on the fixed clock, each run with its own save area and the
# save file read back (game_common.cmake):
# - "tips" in the hangman room (a save there): the overlay over the room
#   with its hint text, at full opacity (golden/hint_overlay.png);
# - the data file in debug mode starts in room 27, which plays the special
#   tutorial "X_1";
# - the console file that leads to room 7 (a table of the test's own, whose
#   last row is "@goto rNull"): the special tutorial "X_2", then the
#   developer form "NULL"; "null" returns to the room before, and room 7 is
#   never saved.
# After a deliberate change of the overlay or the font, look at
# ${WORK}/tips/frame.png and copy it over tests/e2e/golden/hint_overlay.png.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/game_common.cmake)
set(save_name Congrat_this_is_your_save_file_and_you_can_delete_it_right_now)
string(ASCII 8 bs)
set(boot "at 10\n")
foreach(i RANGE 1 12)
  string(APPEND boot "key tap 13\nwait 1\n")
endforeach()
function(save_in room input files out)
  set(${out} "{\"room\":\"@ref room(${room})\",\"room_count\":{\"rTutorialFirst\":1},\"Version\":\"v1.3\",\"console_CRT\":true,\"console_input\":${input},\"low_vfx\":0,\"map_file\":[${files}],\"tutorial_count\":{\"I\":1}}" PARENT_SCOPE)
endfunction()

# ---- "tips" in the hangman room: the overlay whole 30 steps after the
# Enter (frame 140).
save_in(rHangman false "" in_hangman)
set(tips "${boot}
at 100
type \"tips\"
key tap 13
")
game_put_file(tips ${save_name} "${in_hangman}")
game_run(tips SCRIPT_TEXT "${tips}" FRAMES 145 KEEP_DATA)
e2e_expect("${tips_STDOUT}" "Driftglass: rHangman plays its hangman")
e2e_expect_golden(${tips_FRAME} ${CMAKE_CURRENT_LIST_DIR}/golden/hint_overlay.png "the hint overlay in room 8")
expect_save(tips rHangman)

# ---- the data file in debug mode: room 27 and its special tutorial.
game_make_debug_data()
save_in(rCup false "" in_cup)
game_put_file(debug ${save_name} "${in_cup}")
game_run(debug GAME ${WORK}/debug/debug_game.win FRAMES 300 KEEP_DATA)
e2e_expect_in_order("debug mode" "${debug_STDOUT}" "Console: Save file loaded."
                    "Driftglass: tutorial tutorial/null_1.csv starts in 3 s" "Driftglass: rTest starts")
expect_save(debug rTest)

# ---- room 7 through a console file.
file(READ ${CONTENT_DIR}/driftglass.wadkit description)
string(REPLACE "include tables.wadkit\n" "include tables.wadkit
included_file scripts/null_route.csv file=null_route.csv
" description "${description}")
file(MAKE_DIRECTORY ${WORK}/route)
file(WRITE ${WORK}/route/null_route.csv "0,,dev_log_13.txt\r\n0.5,,The rooms wait in the null room.\r\n0.5,,@goto rNull\r\n")
file(WRITE ${WORK}/route/route_game.wadkit "${description}")
execute_process(COMMAND ${WADKIT} -I ${BUILD_DIR}/content -I ${CONTENT_DIR} -I ${WORK}/route
                        ${WORK}/route/route_game.wadkit ${WORK}/route/route_game.win
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wadkit route_game failed (${rc}):\n${o}${e}")
endif()
save_in(rCup true "{\"name\":\"dev_log_13.txt\",\"csv\":\"null_route\",\"time\":\"Sat Mar 14 20:00:00 2026\"}" route_save)
set(route "${boot}
at 90
type \"console\"
key tap 13
at 105
type \"${bs}${bs}${bs}${bs}${bs}${bs}${bs}open 1\"
key tap 13
")
foreach(i RANGE 1 6)
  string(APPEND route "wait 10\nkey tap 13\n")
endforeach()
# Room 7: the special tutorial's two pages, each turned with Enter.
string(APPEND route "at 400\nkey tap 13\nat 600\nkey tap 13\nat 900\n")
string(APPEND route "type \"${bs}${bs}${bs}${bs}${bs}${bs}null\"\nkey tap 13\n")
foreach(i RANGE 1 6)
  string(APPEND route "wait 10\nkey tap 13\n")
endforeach()
# In room 7, before "null": the special tutorial ended, the developer form
# plays, and the save still names room 4 (room 7 is never saved).
game_put_file(route_in_7 ${save_name} "${route_save}")
game_run(route_in_7 GAME ${WORK}/route/route_game.win SCRIPT_TEXT "${route}" FRAMES 850 KEEP_DATA)
e2e_expect_in_order("the null room" "${route_in_7_STDOUT}" "Console: dev_log_13.txt" "Driftglass: rNull starts"
                    "Driftglass: tutorial tutorial/null_2.csv starts in 2 s"
                    "Driftglass: tutorial tutorial/tutorial_null.csv starts in 1 s")
expect_save(route_in_7 rCup)
# "null" goes back to the room before.
game_put_file(route ${save_name} "${route_save}")
game_run(route GAME ${WORK}/route/route_game.win SCRIPT_TEXT "${route}" FRAMES 1100 KEEP_DATA)
e2e_expect_in_order("null" "${route_STDOUT}" "Driftglass: tutorial tutorial/tutorial_null.csv starts in 1 s"
                    "Console: Level cleared." "Driftglass: rCup starts")
expect_save(route rCup room_count.rNull=1.0)
