# The start of the real game in driftglass, on the fixed clock, each run with
# its own save area, the save file read back:
# - a first start: the console's boot lines, whose frame at the last of them
#   must match golden/console_boot.png, then room 29's stub; the save file is
#   the JSON object of ten members, version "v1.3";
# - a save in room 4 starts there after the boot lines;
# - broken saves land in room 24 with no boot line, whose autosave writes
#   the defaults over the file; the data file in debug mode deletes such a
#   file first, and with a good save starts in room 27;
# - "system_file000" in the save area keeps the console open after the boot
#   (terminal mode): a play script types ls, open 1, an unknown word, help,
#   lang, lowvfx and crt (their settings saved), then exit, and only then the
#   first room starts;
# - a save the game cannot write logs one line, and the game goes on.
# After a deliberate change of the console's picture, look at
# ${WORK}/first/frame.png and copy it over tests/e2e/golden/console_boot.png.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/game_common.cmake)
set(save_name Congrat_this_is_your_save_file_and_you_can_delete_it_right_now)
set(boot_lines "Console: Initialization..." "Console:     Current System Version: v1.3"
               "Console:     Save File Version: v1.3" "Console: Save file loaded." "Console: DRIFTGLASS TERMINAL"
               "Console: Restoring the session ..." "Console: Welcome back.")

# A first start, ended while the console shows its last boot line.
game_run(first FRAMES 290)
e2e_expect_in_order("the first start" "${first_STDOUT}" "Game Saving..." ${boot_lines})
e2e_expect_not("${first_STDOUT}" "stands in for a level")
e2e_expect_golden(${first_FRAME} ${CMAKE_CURRENT_LIST_DIR}/golden/console_boot.png "the console's boot")
game_save_text(first ${save_name} saved)
string(JSON members ERROR_VARIABLE bad LENGTH "${saved}")
if(bad OR NOT members EQUAL 10 OR NOT saved MATCHES "^{.*}$")
  message(FATAL_ERROR "the save file is not one JSON object of ten members (${bad}):\n${saved}")
endif()
foreach(key room Version console_CRT console_input low_vfx console_lang goto_nend map_file room_count tutorial_count)
  string(JSON value ERROR_VARIABLE bad GET "${saved}" ${key})
  if(bad)
    message(FATAL_ERROR "the save file lacks \"${key}\":\n${saved}")
  endif()
endforeach()
string(JSON version GET "${saved}" Version)
string(JSON room GET "${saved}" room)
if(NOT version STREQUAL "v1.3" OR NOT room STREQUAL "@ref room(rCup)")
  message(FATAL_ERROR "the new save's version ${version} and room ${room}:\n${saved}")
endif()

# The same start played on: the console closes on room 29, the first
# tutorial's stub. With an analytics key the start-up object starts the
# client (nothing is sent: delivery is off).
game_run(new FRAMES 360 ENV DRIFTGLASS_ANALYTICS=off DRIFTGLASS_ANALYTICS_KEY=A-US-0123456789)
e2e_expect_in_order("a new game" "${new_STDOUT}" ${boot_lines}
                    "Driftglass: rTutorialFirst plays the first tutorial")
e2e_expect("${new_STDOUT}" "Tally initialized.")

# A save in room 4, whose first tutorial was played: room 4 after the boot.
set(good "\"Version\":\"v1.3\",\"console_CRT\":true,\"console_input\":false,\"low_vfx\":0,\"console_lang\":\"eng\",\"goto_nend\":false,\"map_file\":[],\"tutorial_count\":{}")
game_put_file(cup ${save_name} "{\"room\":\"@ref room(rCup)\",\"room_count\":{\"rTutorialFirst\":1},${good}}")
game_run(cup FRAMES 360 KEEP_DATA)
e2e_expect_in_order("a save in room 4" "${cup_STDOUT}" ${boot_lines} "Driftglass: rCup starts")
e2e_expect_not("${cup_STDOUT}" "rTutorialFirst plays the first tutorial" "stands in")

# Broken saves: room 24 without a boot line. load_game leaves the file (its
# own test shows it kept); the game manager's autosave in room 24 then
# writes the defaults over it, with room 24 to resume in.
set(cases "array|[]" "number|7" "cut|{\"room\":\"@ref room(rCup)\",\"Vers"
          "files|{\"room\":\"@ref room(rCup)\",\"Version\":\"v1.3\",\"console_CRT\":true,\"console_input\":false,\"low_vfx\":0,\"tutorial_count\":{}}")
foreach(case ${cases})
  string(FIND "${case}" "|" bar)
  string(SUBSTRING "${case}" 0 ${bar} what)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${case}" ${bar} -1 text)
  game_put_file(broken_${what} ${save_name} "${text}")
  game_run(broken_${what} FRAMES 60 KEEP_DATA)
  e2e_expect("${broken_${what}_STDOUT}" "Console: Initialization..." "Driftglass: rSecret shows its text")
  e2e_expect_not("${broken_${what}_STDOUT}" "Save file loaded." "DRIFTGLASS TERMINAL")
  game_save_text(broken_${what} ${save_name} saved)
  string(JSON room ERROR_VARIABLE bad GET "${saved}" room)
  if(bad OR NOT room STREQUAL "@ref room(rSecret)")
    message(FATAL_ERROR "after the broken save (${what}) room 24 did not save the defaults (${bad}):\n${saved}")
  endif()
endforeach()

# The data file in debug mode (bit 0 of the header's first word clear): a
# broken save leads to room 24, whose autosave writes a new one (that
# load_game deleted the broken one first is seen in e2e_game_play, where
# nothing saves after it), a good one starts in room 27.
game_make_debug_data()
game_put_file(debug_broken ${save_name} "[]")
game_run(debug_broken GAME ${WORK}/debug/debug_game.win FRAMES 60 KEEP_DATA)
e2e_expect("${debug_broken_STDOUT}" "Driftglass: rSecret shows its text")
game_save_text(debug_broken ${save_name} rewritten)
if(rewritten STREQUAL "[]")
  message(FATAL_ERROR "in debug mode the broken save is still there")
endif()
game_put_file(debug_good ${save_name} "{\"room\":\"@ref room(rCup)\",${good}}")
game_run(debug_good GAME ${WORK}/debug/debug_game.win FRAMES 60 KEEP_DATA)
e2e_expect_in_order("debug mode" "${debug_good_STDOUT}" "Console: Save file loaded." "Driftglass: rTest starts")
e2e_expect_not("${debug_good_STDOUT}" "DRIFTGLASS TERMINAL" "stands in")

# Terminal mode: the console stays after the boot lines until "exit". The
# played recording holds the typed text as the script typed it, so after each
# Enter the script rubs its line out (a backspace a character), as the
# console emptied the typed text.
string(ASCII 8 bs)
game_put_file(terminal system_file000 "")
game_put_file(terminal ${save_name} "{\"room\":\"@ref room(rCup)\",\"room_count\":{\"rTutorialFirst\":1},\"Version\":\"v1.3\",\"console_CRT\":true,\"console_input\":true,\"low_vfx\":0,\"map_file\":[{\"name\":\"readme.txt\",\"csv\":\"con_gj\",\"time\":\"Sat Mar 14 20:00:00 2026\"}],\"tutorial_count\":{}}")
game_run(terminal FRAMES 760 KEEP_DATA SCRIPT_TEXT "at 340
type \"ls\"
key tap 13
wait 5
type \"${bs}${bs}open 1\"
key tap 13
wait 120
type \"${bs}${bs}${bs}${bs}${bs}${bs}xyzzy\"
key tap 13
wait 5
type \"${bs}${bs}${bs}${bs}${bs}help\"
key tap 13
wait 5
type \"${bs}${bs}${bs}${bs}lang eng\"
key tap 13
wait 5
type \"${bs}${bs}${bs}${bs}${bs}${bs}${bs}${bs}LowVFX\"
key tap 13
wait 5
type \"${bs}${bs}${bs}${bs}${bs}${bs}crt\"
key tap 13
wait 5
type \"${bs}${bs}${bs}exit\"
key tap 13
wait 40
")
e2e_expect_in_order("terminal mode" "${terminal_STDOUT}" ${boot_lines} "Console: > ls"
  "Console: 1. readme.txt  Sat Mar 14 20:00:00 2026" "Console: > open 1" "Console: Level cleared."
  "Console: Loading the next level ..." "Console: > xyzzy" "Console: Unknown command: xyzzy"
  "Console: > help" "Console: Commands: help, ls, open N|NAME, crt, lang eng|chn, lowvfx, clear, exit"
  "Console: > lang eng" "Console: Language: eng" "Console: > LowVFX" "Console: Low visual effects: on"
  "Console: > crt" "Console: Injection Completed" "Console: > exit" "Driftglass: rCup starts")
# The settings the commands changed are saved.
game_save_text(terminal ${save_name} settings)
foreach(pair "console_lang|eng" "low_vfx|1.0" "console_CRT|OFF")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 key)
  list(GET pair 1 want)
  string(JSON got GET "${settings}" ${key})
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "after the commands the save's ${key} is ${got}, expected ${want}:\n${settings}")
  endif()
endforeach()

# A save the game cannot write (its name taken by a folder): one line says
# so at each save (the start's and room 29's autosave), the console says
# progress is not kept, the start goes on.
file(REMOVE_RECURSE ${WORK}/unwritable)
file(MAKE_DIRECTORY ${WORK}/unwritable/data/Driftglass/${save_name})
game_run(unwritable FRAMES 360 KEEP_DATA)
string(REGEX MATCHALL "Unable to write [^\n]*" failures "${unwritable_STDOUT}")
string(REGEX MATCHALL "Game Saving\\.\\.\\." saves "${unwritable_STDOUT}")
list(LENGTH failures n)
list(LENGTH saves tries)
if(NOT n EQUAL tries OR NOT n EQUAL 2)
  message(FATAL_ERROR "${n} lines about the failed write for ${tries} saves, expected one a save, two:\n${unwritable_STDOUT}")
endif()
e2e_expect_in_order("an unwritable save" "${unwritable_STDOUT}" "Unable to write"
  "Console: The save file cannot be written: progress will not be kept." "Console: DRIFTGLASS TERMINAL"
  "Driftglass: rTutorialFirst plays the first tutorial")
e2e_expect_not("${unwritable_STDOUT}" "rSecret shows its text")
# A read-only save area does the same, where the permissions bind the user
# running the test (they do not bind root).
file(REMOVE_RECURSE ${WORK}/readonly)
file(MAKE_DIRECTORY ${WORK}/readonly/data/Driftglass)
file(CHMOD ${WORK}/readonly/data/Driftglass PERMISSIONS OWNER_READ OWNER_EXECUTE)
execute_process(COMMAND sh -c "touch '${WORK}/readonly/data/Driftglass/probe' 2>/dev/null" RESULT_VARIABLE denied)
if(denied)
  game_run(readonly FRAMES 360 KEEP_DATA)
  e2e_expect_in_order("a read-only save area" "${readonly_STDOUT}" "Unable to write"
    "Console: The save file cannot be written: progress will not be kept." "Driftglass: rTutorialFirst plays the first tutorial")
else()
  message(STATUS "the read-only save area is not checked: permissions do not bind this user")
endif()
file(CHMOD ${WORK}/readonly/data/Driftglass PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
